// Unicode building blocks of the naming rules: UTF-8 <-> code points, NFC and the
// full case mappings (through ICU, so "İ" lower-cases to "i̇" and "ß" upper-cases
// to "SS"), and the white-space set every name function shares.
//
// "Characters" are Unicode scalar values: every limit of the naming rules counts
// code points, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivo::organizer {

// Ill-formed UTF-8 sequences become U+FFFD.
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
// Any bytes as valid UTF-8 text, ill-formed sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

std::string nfc(std::string_view utf8);
std::string lower_full(std::string_view utf8);  // root locale, full mapping
std::string upper_full(std::string_view utf8);  // root locale, full mapping

// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000: the Unicode White_Space set.
bool is_white_space(char32_t c);
// Alphabetic or numeric in the Unicode sense (Alphabetic property, or a number).
bool is_letter_or_digit(char32_t c);

std::u32string_view trim_white_space(std::u32string_view text);
std::size_t utf8_length(char32_t c);
std::size_t utf8_length(std::u32string_view text);
std::size_t char_count(std::string_view utf8);

}  // namespace brivo::organizer
