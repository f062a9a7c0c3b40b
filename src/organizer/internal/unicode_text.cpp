/*
 * Converts between UTF-8 and code points and wraps ICU's normalisation and case mapping. The ICU
 * text functions first pass their input through valid_utf8, so ICU sees well-formed text and there
 * is a usable result to return if it reports an error.
 */
#include "organizer/internal/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brivo::organizer {

std::u32string to_code_points(std::string_view utf8) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound and the loop never
    // reallocates.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    // ICU's macros index with int32_t, so the input length must fit in one.
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        // This macro checks nothing: the caller must pass Unicode scalar values, which
        // to_code_points guarantees for its own output.
        U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

std::string valid_utf8(std::string_view bytes) { return to_utf8(to_code_points(bytes)); }

std::string nfc(std::string_view utf8) {
    // Code points first, so ill-formed input is already repaired for ICU.
    const std::string text = valid_utf8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    return U_SUCCESS(status) ? out : text;
}

namespace {

// Runs one ICU case mapping and collects its output through a sink, because the result can be
// longer or shorter than the input. On failure the repaired but unmapped text is returned.
template <typename Mapping>
std::string map_case(std::string_view utf8, Mapping mapping) {
    const std::string text = valid_utf8(utf8);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale id is the root locale: no Turkish or Lithuanian tailoring.
    mapping("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
            status);
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string lower_full(std::string_view utf8) {
    // The lambda selects the ByteSink overload; the bare name of an overloaded function could not
    // be deduced as `Mapping`.
    return map_case(utf8, [](const char* locale, uint32_t options, icu::StringPiece src, icu::ByteSink& sink,
                             icu::Edits* edits, UErrorCode& status) {
        icu::CaseMap::utf8ToLower(locale, options, src, sink, edits, status);
    });
}

std::string upper_full(std::string_view utf8) {
    return map_case(utf8, [](const char* locale, uint32_t options, icu::StringPiece src, icu::ByteSink& sink,
                             icu::Edits* edits, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper(locale, options, src, sink, edits, status);
    });
}

bool is_white_space(char32_t c) {
    // The range stops at U+200A because U+200B, the zero-width space, is not White_Space.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_letter_or_digit(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) {
        return true;
    }
    // Adds numbers that lack the Alphabetic property, such as "7" and "²".
    const auto type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Returns a view into the caller's storage, valid only as long as that lives; text made only of
// white space gives an empty view.
std::u32string_view trim_white_space(std::u32string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_white_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Gives 1 to 4, or 0 for a surrogate or a value above U+10FFFF.
std::size_t utf8_length(char32_t c) { return static_cast<std::size_t>(U8_LENGTH(static_cast<UChar32>(c))); }

std::size_t utf8_length(std::u32string_view text) {
    std::size_t bytes = 0;
    for (char32_t c : text) {
        bytes += utf8_length(c);
    }
    return bytes;
}

// "è" counts as one when precomposed but as two when written as "e" plus a combining accent.
std::size_t char_count(std::string_view utf8) { return to_code_points(utf8).size(); }

}  // namespace brivo::organizer
