/*
 * Runs text through ICU's normalisation and case mapping, and answers character questions from
 * ICU's property data. For the conversions, the bytes are repaired, ICU writes into a string
 * through a sink, and a status code carries any failure. On failure the caller gets the repaired
 * but unconverted text, with no error reported.
 */
#include "common/unicode.h"

#include "common/utf8.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace brivo::inline common::unicode {

namespace {

std::string normalize(const icu::Normalizer2* normalizer, UErrorCode status, std::string_view bytes) {
    // Repaired first, so ICU only ever sees well-formed input.
    const std::string text = utf8::lossy(bytes);
    // With a failed status the normalizer pointer must not be used.
    if (U_FAILURE(status)) {
        return text;
    }
    std::string out;
    // The size is only a capacity hint; the output may grow past it.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    // After a failure `out` may be partial, so the repaired text is returned instead.
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string nfc(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return normalize(normalizer, status, bytes);
}

std::string nfd(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    return normalize(normalizer, status, bytes);
}

namespace {

template <typename Mapping>
std::string map_case(std::string_view bytes, Mapping mapping) {
    const std::string text = utf8::lossy(bytes);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale id is the root locale: no Turkish or Lithuanian tailoring.
    mapping("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
            status);
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string lower_full(std::string_view bytes) {
    // The ICU function is overloaded, so its bare name could not be deduced as a template
    // argument; the lambda picks the sink version.
    return map_case(bytes, [](const char* locale, uint32_t options, icu::StringPiece src, icu::ByteSink& sink,
                             icu::Edits* edits, UErrorCode& status) {
        icu::CaseMap::utf8ToLower(locale, options, src, sink, edits, status);
    });
}

std::string upper_full(std::string_view bytes) {
    return map_case(bytes, [](const char* locale, uint32_t options, icu::StringPiece src, icu::ByteSink& sink,
                             icu::Edits* edits, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper(locale, options, src, sink, edits, status);
    });
}

bool is_letter_or_digit(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    // This property covers more than letters, such as many combining vowel signs.
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto type = u_charType(code);
    // Other numbers include "²" and "½", so these count as well.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_lowercase(std::string_view bytes) {
    // A repaired byte decodes to U+FFFD, which lacks the property and so cannot cause a match.
    for (char32_t c : utf8::decode(bytes))
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE)) return true;
    return false;
}

}  // namespace brivo::common::unicode
