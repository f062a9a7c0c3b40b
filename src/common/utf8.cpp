// Well-formedness, repair and code-point conversion of UTF-8 text.
#include "common/utf8.h"

#include <cstdint>

namespace brivo::inline common::utf8 {
namespace {

// Continuation bytes have the top bits 10, which no ASCII or lead byte has.
bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// How a sequence starting with `lead` goes on: the number of continuation bytes
// and the range the first of them must fall in (narrower than 80..BF where a
// wider one would allow an overlong form, a surrogate or a value past U+10FFFF).
struct Shape {
    // The defaults describe ASCII: nothing follows, and the range goes unused.
    std::size_t continuations = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

std::optional<Shape> shape_of(std::uint8_t lead) {
    if (lead < 0x80) return Shape{};
    if (lead >= 0xC2 && lead <= 0xDF) return Shape{1};
    if (lead >= 0xE0 && lead <= 0xEF) {
        // A second byte below A0 would encode a value under U+0800, which has a shorter form.
        if (lead == 0xE0) return Shape{2, 0xA0, 0xBF};
        // A second byte from A0 up would give the surrogates, U+D800 to U+DFFF.
        if (lead == 0xED) return Shape{2, 0x80, 0x9F};
        return Shape{2};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Below 90 the value would be under U+10000 and fit in three bytes.
        if (lead == 0xF0) return Shape{3, 0x90, 0xBF};
        // F4 90 would already begin at U+110000, past the last code point.
        if (lead == 0xF4) return Shape{3, 0x80, 0x8F};
        return Shape{3};
    }
    return std::nullopt;  // 80..C1 and F5..FF never start a sequence
}

// Bytes of the sequence at `at` that fit its shape: the whole length when it is
// well-formed, else the length of its maximal ill-formed subpart (at least 1).
std::size_t checked_length(std::string_view bytes, std::size_t at, bool& well_formed) {
    // `at` must be inside the text; an empty remainder is not handled here.
    const auto shape = shape_of(static_cast<std::uint8_t>(bytes[at]));
    well_formed = false;
    if (!shape) return 1;
    for (std::size_t k = 1; k <= shape->continuations; ++k) {
        const std::uint8_t low = k == 1 ? shape->low : 0x80;
        const std::uint8_t high = k == 1 ? shape->high : 0xBF;
        // Text cut off mid-sequence counts the bytes present: E2 82 at the end gives 2, so the
        // pair is one error.
        if (at + k >= bytes.size()) return k;
        const auto byte = static_cast<std::uint8_t>(bytes[at + k]);
        // The byte that does not fit is left out of the count and is examined next as a possible
        // lead: in E2 41 the length is 1 and 'A' survives.
        if (byte < low || byte > high) return k;
    }
    well_formed = true;
    return shape->continuations + 1;
}

// Expects a length already found well-formed, as it checks nothing. Each continuation byte adds
// six bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t value_of(std::string_view bytes, std::size_t at, std::size_t length) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[at + k])); };
    switch (length) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    bool well_formed = false;
    const std::size_t length = checked_length(bytes, at, well_formed);
    // Zero can mark ill-formed input because a well-formed sequence has at least one byte.
    return well_formed ? length : 0;
}

std::optional<std::size_t> first_invalid(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) return at;
        at += length;
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) { return !first_invalid(bytes).has_value(); }

DecodedChar decode_at(std::string_view bytes, std::size_t at) {
    bool well_formed = false;
    const std::size_t length = checked_length(bytes, at, well_formed);
    // The length is at least 1 even for ill-formed input, so a loop that advances by it always
    // ends.
    return {well_formed ? value_of(bytes, at, length) : REPLACEMENT_CHARACTER, length};
}

std::string lossy(std::string_view bytes) {
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        bool well_formed = false;
        const std::size_t length = checked_length(bytes, at, well_formed);
        if (well_formed) {
            out.append(bytes.substr(at, length));
        } else {
            // One replacement stands for the whole ill-formed subpart: F0 9F 41 becomes one U+FFFD
            // followed by 'A'.
            append(out, REPLACEMENT_CHARACTER);
        }
        at += length;
    }
    return out;
}

std::u32string decode(std::string_view bytes) {
    std::u32string out;
    // Enough for any input, as each code point uses up at least one byte.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const DecodedChar c = decode_at(bytes, at);
        out.push_back(c.code_point);
        at += c.length;
    }
    return out;
}

// Expects a valid code point: surrogates and values past U+10FFFF are not filtered out.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte takes the bits above the low six: U+00E9 gives C3, then A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append(out, c);
    return out;
}

// The limits must match those in `append`, or computed sizes would differ from the bytes written.
std::size_t encoded_length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

std::size_t encoded_length(std::u32string_view text) {
    std::size_t bytes = 0;
    for (char32_t c : text) bytes += encoded_length(c);
    return bytes;
}

bool is_white_space(char32_t c) {
    // Covers the Unicode White_Space characters; the zero width space U+200B is not one and is not
    // trimmed.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequence_length(text, begin);
        // An ill-formed byte stops the trimming and stays in the result. Its length is tested
        // first because value_of needs a well-formed sequence.
        if (length == 0 || !is_white_space(value_of(text, begin, length))) break;
        begin += length;
    }
    return text.substr(begin);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    std::size_t end = text.size();
    while (end > 0) {
        // Walks back from the last byte to the nearest one that could start a character.
        std::size_t start = end - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        const std::size_t length = sequence_length(text, start);
        // The sequence must end exactly at `end`. With a space followed by a stray 80, the length
        // is 1 but the span is 2, so trimming stops and both bytes stay.
        if (length != end - start || !is_white_space(value_of(text, start, length))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::u32string_view trim(std::u32string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white_space(text[begin])) ++begin;
    while (end > begin && is_white_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Counting the bytes that start characters equals the code points only in well-formed
        // text: "é" (C3 A9) counts once.
        if (!is_continuation(c)) ++count;
    }
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        // Cuts just before the first character over the limit, so no sequence is split: "aéb" with
        // a limit of 2 keeps three bytes. The result is a view into the caller's text.
        if (seen == max_chars) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace brivo::common::utf8
