/*
 * Shifts just A to Z, so the locale has no influence and UTF-8 bytes pass unchanged.
 */
#include "app/internal/text_utils.h"

namespace brivo::app {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace brivo::app
