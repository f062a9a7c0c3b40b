// Test builds only: pages of the e2e tests, read from the folder BRIVO_TEST_PAGES
// names and served under brivo://app/__test__/; and the page BRIVO_TEST_HOLD_PAGE
// names (relative to brivo://app/, "kessa.html"), whose requests are left
// unanswered until the probe releases them, so a window loading it stays before
// its load commits. In other builds nothing is served and nothing held.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::shell::detail {

std::optional<std::string> read_test_page(std::string_view path);

using SchemeServer = void (*)(WebKitURISchemeRequest* request, gpointer data);
// Main thread. True when the request for `path` is held; `serve` answers it once
// released. After the first release nothing more is held.
bool hold_test_page(WebKitURISchemeRequest* request, std::string_view path, SchemeServer serve);
// Main thread: answers the held requests; how many there were.
std::size_t release_held_pages();

}  // namespace brivo::shell::detail
