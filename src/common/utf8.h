// UTF-8 as the program handles it: telling well-formed text from bytes that are
// not, repairing bytes into text, code points to and from UTF-8, the Unicode
// White_Space set, and lengths counted in Unicode scalar values ("characters").
//
// Well-formed means RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF. Repairs follow the Unicode recommended practice (as ICU and browsers
// do): each maximal subpart of an ill-formed sequence becomes one U+FFFD, so the
// same bytes give the same text wherever they are repaired.
//
// Normalisation, case mapping and the letter test are common/unicode.h (ICU).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::inline common::utf8 {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// Length (1 to 4) of the well-formed sequence that starts at byte `at`, or 0
// when the bytes there do not form one (a stray continuation byte, a cut
// sequence ...). `at` must be inside `bytes`.
std::size_t sequence_length(std::string_view bytes, std::size_t at);

// Offset of the first byte that does not start a well-formed sequence; none
// when all of `bytes` is UTF-8.
std::optional<std::size_t> first_invalid(std::string_view bytes);
bool is_valid(std::string_view bytes);

// The character at byte `at` and how many bytes it takes; a maximal ill-formed
// subpart reads as U+FFFD with its own length (at least 1).
struct DecodedChar {
    char32_t code_point = 0;
    std::size_t length = 0;
};
DecodedChar decode_at(std::string_view bytes, std::size_t at);

// Any bytes as text: ill-formed subparts replaced by U+FFFD.
std::string lossy(std::string_view bytes);
std::u32string decode(std::string_view bytes);

// Code points to UTF-8 (a code point is expected to be a scalar value).
void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view text);
std::size_t encoded_length(char32_t code_point);
std::size_t encoded_length(std::u32string_view text);

// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000: the characters with the White_Space property.
bool is_white_space(char32_t c);
// Without white space at either end (or at the start). Ill-formed bytes are
// never white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::u32string_view trim(std::u32string_view text);

// Unicode scalar values of UTF-8 text: every byte that is not a continuation byte.
std::size_t count_chars(std::string_view text);
// The first `max_chars` whole characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace brivo::common::utf8
