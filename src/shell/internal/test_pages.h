// Test builds only: pages of the e2e tests, read from the folder BRIVO_TEST_PAGES
// names and served under brivo://app/__test__/. In other builds nothing is served.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivo::shell::detail {

std::optional<std::string> read_test_page(std::string_view path);

}  // namespace brivo::shell::detail
