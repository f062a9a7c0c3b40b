// Text recognition in images (Tesseract with its "ita" and "eng" data): the
// platform's text-recognition operations, the language helpers the settings,
// the drop flow and the chat use, and the recognition error with its texts.
//
// The operations keep nothing between calls and may run on several threads at
// once. Each recognition runs on the calling thread alone, provided
// prepare_ocr_environment (environment.h) ran first thing in main.
#pragma once

#include "common/text.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::ocr {

// Why recognition failed. `languages` is set for LanguagesMissing only,
// `message` for BadImage, Pdf, PdfUnavailableNow and Failed only.
// PdfUnavailableNow: the PDF reader could not be started just then (no process
// or memory to spare, a start slower than its limit): worth another try.
struct OcrError {
    enum class Kind { Unavailable, LanguagesMissing, BadImage, Pdf, Failed, PdfUnavailableNow };
    Kind kind = Kind::Failed;
    std::vector<UiLanguage> languages;
    std::string message;

    static OcrError unavailable() { return {Kind::Unavailable, {}, {}}; }
    static OcrError languages_missing(std::vector<UiLanguage> requested) {
        return {Kind::LanguagesMissing, std::move(requested), {}};
    }
    static OcrError bad_image(std::string m) { return {Kind::BadImage, {}, std::move(m)}; }
    static OcrError pdf(std::string m) { return {Kind::Pdf, {}, std::move(m)}; }
    static OcrError failed(std::string m) { return {Kind::Failed, {}, std::move(m)}; }
    static OcrError pdf_unavailable_now(std::string m) { return {Kind::PdfUnavailableNow, {}, std::move(m)}; }
    bool operator==(const OcrError&) const = default;
};

// The log text (Italian): "lingue OCR non installate: [It, En]" and the like.
std::string display_ocr_error(const OcrError& error);
// The user sentence in the language in force on this thread.
std::string ocr_error_text(const OcrError& error);

// 8-bit red, green, blue, alpha (not premultiplied), rows top to bottom, each
// exactly 4 * width bytes.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Where Tesseract reads its language data. Empty: Tesseract's own choice
// (TESSDATA_PREFIX, else the packaged folder). Tests point it elsewhere.
struct OcrSetup {
    std::filesystem::path data_folder;
};

// "it-IT", "IT", "it_CH" -> Italian; "en-GB" -> English; anything else nothing.
std::optional<UiLanguage> parse_language_code(std::string_view code);
// The settings' codes -> the languages to use (no codes: Italian, English),
// limited to `supported`, each once, in order of first appearance.
std::vector<UiLanguage> parse_ocr_languages(const std::vector<std::string>& codes,
                                            const std::vector<UiLanguage>& supported);

// The languages whose data Tesseract finds in its folder, by Tesseract's codes
// ("eng", "ita", "osd", ...); none means no recogniser at all.
std::vector<std::string> installed_ocr_data(const OcrSetup& setup);
// The application's languages among those codes: Italian ("ita"), then English ("eng").
std::vector<UiLanguage> ocr_languages_among(const std::vector<std::string>& codes);

// Platform operations (slots 40-42).
std::vector<UiLanguage> vision_supported_languages();
std::expected<std::vector<UiLanguage>, OcrError> filter_ocr_languages(
    const std::vector<UiLanguage>& requested);
std::expected<std::string, OcrError> ocr_rgba(const RgbaImage& image,
                                              const std::vector<UiLanguage>& languages);
std::expected<std::string, OcrError> ocr_image_file(const std::filesystem::path& path,
                                                    const std::vector<UiLanguage>& languages);

// The same with an explicit setup.
std::vector<UiLanguage> vision_supported_languages(const OcrSetup& setup);
std::expected<std::vector<UiLanguage>, OcrError> filter_ocr_languages(
    const std::vector<UiLanguage>& requested, const OcrSetup& setup);
std::expected<std::string, OcrError> ocr_rgba(const RgbaImage& image,
                                              const std::vector<UiLanguage>& languages,
                                              const OcrSetup& setup);
std::expected<std::string, OcrError> ocr_image_file(const std::filesystem::path& path,
                                                    const std::vector<UiLanguage>& languages,
                                                    const OcrSetup& setup);

// One piece of recognised text: its box normalised to the image, origin at the
// bottom-left (a larger y is higher), and its text.
struct Observation {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string text;
};

// Reading order: observations grouped into lines (top to bottom), each line
// left to right, words joined by a space and lines by LF.
std::string assemble_lines(std::vector<Observation> observations);

}  // namespace brivo::ocr
