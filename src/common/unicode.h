// The ICU side of text handling: canonical composition and decomposition, the full
// case mappings in the root locale (so "İ" lower-cases to "i̇" and "ß" upper-cases
// to "SS"), and which characters count as letters and digits. UTF-8 itself
// (decoding, repair, white space) is common/utf8.h.
//
// Every function takes any bytes: ill-formed UTF-8 is repaired (U+FFFD) first.
#pragma once

#include <string>
#include <string_view>

namespace brivo::inline common::unicode {

std::string nfc(std::string_view bytes);
// Canonical decomposition only: compatibility characters such as the ligature
// "ﬁ" stay as they are.
std::string nfd(std::string_view bytes);
std::string lower_full(std::string_view bytes);  // root locale, full mapping
std::string upper_full(std::string_view bytes);  // root locale, full mapping

// Alphabetic or numeric in the Unicode sense (Alphabetic property, or a number).
bool is_letter_or_digit(char32_t c);
// Some character of the text has the Lowercase property.
bool has_lowercase(std::string_view bytes);

}  // namespace brivo::common::unicode
