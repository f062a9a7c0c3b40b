// ASCII-only comparisons: English table words match whatever their ASCII case,
// while Italian ones match only in the normal form.
#pragma once

#include <string_view>

namespace brivo::text {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace brivo::text
