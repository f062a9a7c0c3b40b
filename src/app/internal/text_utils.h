// ASCII lower-casing for the words start-up compares (languages, BRIVO_DEMO).
#pragma once

#include <string>
#include <string_view>

namespace brivo::app {

std::string ascii_lower(std::string_view text);

}  // namespace brivo::app
