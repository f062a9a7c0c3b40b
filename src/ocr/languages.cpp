// Language codes of the settings and the recogniser's languages.
#include "ocr/ocr.h"

#include <algorithm>

namespace brivo::ocr {

// Turns language codes into the application's two languages and narrows a request to what can be
// recognised. Codes from the settings go through parse_language_code, while names of installed
// data such as "ita" are matched exactly by ocr_languages_among. filter_ocr_languages compares a
// request with the installed data and tells a missing recogniser from missing languages.
std::optional<UiLanguage> parse_language_code(std::string_view code) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const size_t first = code.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    code = code.substr(first, code.find_last_not_of(blanks) - first + 1);
    // Without a separator the whole code is kept; " it-IT\n" is trimmed to "it-IT" and cut to
    // "it".
    code = code.substr(0, code.find_first_of("_-"));
    std::string lowered;
    for (char c : code) {
        // Lowers ASCII letters only, whatever the locale.
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lowered == "it") {
        return UiLanguage::Italian;
    }
    if (lowered == "en") {
        return UiLanguage::English;
    }
    return std::nullopt;
}

// Only an empty list gets the default; {"fr"} yields an empty result.
std::vector<UiLanguage> parse_ocr_languages(const std::vector<std::string>& codes,
                                            const std::vector<UiLanguage>& supported) {
    std::vector<UiLanguage> wanted;
    if (codes.empty()) {
        wanted = {UiLanguage::Italian, UiLanguage::English};
    } else {
        for (const auto& code : codes) {
            if (auto language = parse_language_code(code)) {
                wanted.push_back(*language);
            }
        }
    }
    std::vector<UiLanguage> result;
    for (UiLanguage language : wanted) {
        const bool offered = std::find(supported.begin(), supported.end(), language) != supported.end();
        const bool taken = std::find(result.begin(), result.end(), language) != result.end();
        // With both supported, "en-GB", "it", "EN" give English, then Italian.
        if (offered && !taken) {
            result.push_back(language);
        }
    }
    return result;
}

std::vector<UiLanguage> ocr_languages_among(const std::vector<std::string>& codes) {
    std::vector<UiLanguage> languages;
    const auto has = [&](std::string_view code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    if (has("ita")) {
        languages.push_back(UiLanguage::Italian);
    }
    if (has("eng")) {
        languages.push_back(UiLanguage::English);
    }
    return languages;
}

std::expected<std::vector<UiLanguage>, OcrError> filter_ocr_languages(
    const std::vector<UiLanguage>& requested, const OcrSetup& setup) {
    // Data for other languages only (a system with "osd" or "deu") still has a
    // recogniser: what it lacks is Italian or English.
    const std::vector<std::string> installed = installed_ocr_data(setup);
    if (installed.empty()) {
        return std::unexpected(OcrError::unavailable());
    }
    const std::vector<UiLanguage> supported = ocr_languages_among(installed);
    std::vector<UiLanguage> kept;
    for (UiLanguage language : requested) {
        if (std::find(supported.begin(), supported.end(), language) != supported.end()) {
            // Keeps the requested order, and drops what is not installed without an error as long
            // as something remains.
            kept.push_back(language);
        }
    }
    if (kept.empty()) {
        // The error carries the whole request, since none of it could be met.
        return std::unexpected(OcrError::languages_missing(requested));
    }
    return kept;
}

std::expected<std::vector<UiLanguage>, OcrError> filter_ocr_languages(
    const std::vector<UiLanguage>& requested) {
    return filter_ocr_languages(requested, OcrSetup{});
}

}  // namespace brivo::ocr
