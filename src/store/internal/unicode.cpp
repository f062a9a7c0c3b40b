/*
 * Checks, repairs, trims and measures UTF-8 text held in plain byte strings. Validation, lossy
 * decoding and trimming share one scanner that either measures a well-formed sequence or says how
 * many bytes are bad, so they agree on what is malformed. Counting and cutting skip that scan and
 * look just at lead versus continuation bytes, so they rely on valid input.
 */
#include "store/internal/unicode.h"

#include <cstdint>

namespace brivo::unicode {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the length
// of the maximal invalid subpart (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // The second byte carries the extra limits: E0 needs A0 or more and F0 needs 90 or more to
    // rule out overlong forms, and F4 stops at 8F so that nothing passes U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        std::uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (i + k >= s.size() || byte(i + k) < lo || byte(i + k) > hi) {
            // The k bytes before the failure form the bad part, and the failing byte is scanned
            // afresh. For E2 82 41, k is 2, so the first two bytes are one error and 41 survives
            // as a letter.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t length) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k])); };
    switch (length) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = valid_sequence(bytes, i, bad);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = valid_sequence(bytes, i, bad);
        if (length == 0) {
            out.append(REPLACEMENT);
            i += bad;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t bad = 0;
        std::size_t length = valid_sequence(text, begin, bad);
        if (length == 0 || !is_white_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back from the end to the start of the last character: for a trailing C2 A0,
        // `start` moves from A0 to C2, and the pair decodes to U+00A0, which is removed.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        std::size_t bad = 0;
        std::size_t length = valid_sequence(text, start, bad);
        // A length that differs from the span also covers 0, so malformed bytes stop the trimming
        // and are kept.
        if (length != end - start || !is_white_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!is_continuation(c)) ++count;
    }
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(text[i])) {
            // The cut waits for the lead byte of the next character, so the continuation bytes of
            // the last kept one stay with it.
            if (seen == max_chars) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

}  // namespace brivo::unicode
