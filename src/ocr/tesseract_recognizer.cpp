// Recognition through Tesseract: languages from its data folder, one
// recogniser per call on the calling thread, word boxes put in reading order.
#include "ocr/ocr.h"

#include "common/log.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace brivo::ocr {

namespace {

constexpr std::string_view kTarget = "brivo_lib::ocr";

// Tesseract and Leptonica print their complaints on standard error; the
// program reports failures itself. Both switches are process-wide, so they
// are set once, before any recogniser exists.
void quiet_libraries() {
    // A function-local flag makes concurrent first callers wait until both switches are set; later
    // calls return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
        setMsgSeverity(L_SEVERITY_NONE);
    });
}

// Null leaves the choice of data folder to Tesseract. Otherwise the pointer belongs to `setup`, so
// it must not outlive it.
const char* data_path(const OcrSetup& setup) {
    return setup.data_folder.empty() ? nullptr : setup.data_folder.c_str();
}

std::string_view tesseract_code(UiLanguage language) {
    return language == UiLanguage::Italian ? "ita" : "eng";
}

// "ita+eng": the languages in order of preference, each once.
std::string tesseract_languages(const std::vector<UiLanguage>& languages) {
    std::string out;
    // Keeps the first occurrence of a repeated language, so Italian, English, Italian gives
    // "ita+eng". The vector is searched linearly, which is enough for so few values.
    std::vector<UiLanguage> seen;
    for (UiLanguage language : languages) {
        if (std::find(seen.begin(), seen.end(), language) != seen.end()) {
            continue;
        }
        seen.push_back(language);
        if (!out.empty()) {
            out += '+';
        }
        out += tesseract_code(language);
    }
    return out;
}

// Owns one engine and shuts it down on destruction. It is held through a unique_ptr because the
// engine cannot be copied, and this way it can be returned inside std::expected.
struct Recogniser {
    tesseract::TessBaseAPI api;
    ~Recogniser() { api.End(); }
};

// Silences the libraries first, then creates and initialises an engine for the joined language
// codes. On failure the unique_ptr releases the half-started engine, and the error names the codes
// that were asked for.
std::expected<std::unique_ptr<Recogniser>, OcrError> start_recogniser(
    const std::vector<UiLanguage>& languages, const OcrSetup& setup) {
    quiet_libraries();
    auto recogniser = std::make_unique<Recogniser>();
    const std::string wanted = tesseract_languages(languages);
    // Init returns 0 on success and a non-zero value on failure.
    if (recogniser->api.Init(data_path(setup), wanted.c_str()) != 0) {
        return std::unexpected(OcrError::failed(
            fmt::format("Tesseract non si avvia con le lingue {}", wanted)));
    }
    return recogniser;
}

// Runs recognition on the image already set and collects the words.
std::expected<std::string, OcrError> recognise(tesseract::TessBaseAPI& api, int width, int height) {
    // Recognize also reports success as 0; the null argument means no progress monitor.
    if (api.Recognize(nullptr) != 0) {
        return std::unexpected(OcrError::failed("riconoscimento non riuscito"));
    }
    std::vector<Observation> words;
    // The caller owns the iterator, but it reads results held by `api`. Being local, it is gone
    // before the engine is shut down. It can be null, in which case the word list stays empty.
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        constexpr auto level = tesseract::RIL_WORD;
        do {
            // GetUTF8Text hands over an array made with new[], hence the char[] form of
            // unique_ptr.
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            if (!text || text[0] == '\0') {
                // In a do-while loop, continue jumps to the condition, so Next still runs and a
                // skipped word cannot loop forever.
                continue;
            }
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(level, &left, &top, &right, &bottom)) {
                continue;
            }
            Observation o;
            // Positions become fractions of the image size: a left edge at 200 in an 800 pixel
            // wide image gives 0.25. Both dimensions must therefore be above zero.
            o.x = static_cast<double>(left) / width;
            o.width = static_cast<double>(right - left) / width;
            // Tesseract counts rows from the top, while `y` is the distance from the image's
            // bottom edge to the box's lower edge. With height 1000, top 100 and bottom 150, `y`
            // is 0.85 and the height 0.05.
            o.y = static_cast<double>(height - bottom) / height;
            o.height = static_cast<double>(bottom - top) / height;
            o.text = text.get();
            words.push_back(std::move(o));
        } while (it->Next(level));
    }
    return assemble_lines(std::move(words));
}

std::string code_list(const std::vector<std::string>& codes) {
    std::string out = "[";
    for (size_t i = 0; i < codes.size(); ++i) {
        out += (i > 0 ? ", " : "") + codes[i];
    }
    return out + "]";
}

}  // namespace

std::vector<std::string> installed_ocr_data(const OcrSetup& setup) {
    quiet_libraries();
    // Tesseract lists its data folder only once an instance has looked there;
    // an initialisation that loads no language is the cheapest look.
    tesseract::TessBaseAPI api;
    // The result is not checked, because the list of languages is read whether or not this
    // initialisation succeeds.
    api.Init(data_path(setup), "brivo-nessuna-lingua");
    std::vector<std::string> codes;
    api.GetAvailableLanguagesAsVector(&codes);
    // Copied before End, since the returned pointer belongs to the engine; the null check is
    // needed because a std::string cannot be built from null.
    const std::string folder = api.GetDatapath() != nullptr ? api.GetDatapath() : "";
    api.End();
    // Finding no language is logged as a warning but is no error here: the caller receives an
    // empty list.
    if (codes.empty()) {
        log_warn(kTarget, "OCR Tesseract non disponibile: nessuna lingua in {}", folder);
    } else {
        log_debug(kTarget, "OCR Tesseract: lingue {}", code_list(codes));
    }
    return codes;
}

std::vector<UiLanguage> vision_supported_languages(const OcrSetup& setup) {
    return ocr_languages_among(installed_ocr_data(setup));
}

std::vector<UiLanguage> vision_supported_languages() {
    return vision_supported_languages(OcrSetup{});
}

// Checks the image first, then the languages, then starts an engine for this call only. Errors
// from the language filter and from the engine's start are passed on unchanged.
std::expected<std::string, OcrError> ocr_rgba(const RgbaImage& image,
                                              const std::vector<UiLanguage>& languages,
                                              const OcrSetup& setup) {
    // Four bytes per pixel, multiplied in 64 bits: 65536 by 65536 pixels need 2^34 bytes, which
    // would wrap in 32 bits.
    const uint64_t expected_size = uint64_t{image.width} * image.height * 4;
    // The size must match exactly, because SetImage receives only a pointer and dimensions and
    // would read past the end of a shorter buffer.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != expected_size) {
        return std::unexpected(OcrError::bad_image(
            fmt::format("{}×{} con {} byte", image.width, image.height, image.pixels.size())));
    }
    auto filtered = filter_ocr_languages(languages, setup);
    if (!filtered) {
        return std::unexpected(filtered.error());
    }
    // Tesseract takes its dimensions as int, and the row length passed below is width * 4, so the
    // width may be at most 536870911.
    if (image.width > INT_MAX / 4 || image.height > INT_MAX) {
        return std::unexpected(OcrError::failed("immagine troppo grande"));
    }
    auto recogniser = start_recogniser(*filtered, setup);
    if (!recogniser) {
        return std::unexpected(recogniser.error());
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    (*recogniser)->api.SetImage(image.pixels.data(), width, height, 4, width * 4);
    return recognise((*recogniser)->api, width, height);
}

std::expected<std::string, OcrError> ocr_rgba(const RgbaImage& image,
                                              const std::vector<UiLanguage>& languages) {
    return ocr_rgba(image, languages, OcrSetup{});
}

// Checks the languages before opening the file, so a language error wins over an unreadable image;
// ocr_rgba checks in the opposite order.
std::expected<std::string, OcrError> ocr_image_file(const std::filesystem::path& path,
                                                    const std::vector<UiLanguage>& languages,
                                                    const OcrSetup& setup) {
    auto filtered = filter_ocr_languages(languages, setup);
    if (!filtered) {
        return std::unexpected(filtered.error());
    }
    // Needed before pixRead, which may print its own complaints; the call inside start_recogniser
    // would come too late for those.
    quiet_libraries();
    // pixDestroy wants the address of a pointer, so the lambda passes that of its own parameter.
    // Declared before the recogniser, the image is also released after it.
    std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(path.c_str()), [](Pix* p) { pixDestroy(&p); });
    if (!pix) {
        return std::unexpected(OcrError::bad_image("immagine non leggibile"));
    }
    // An image-file failure is the image's fault as far as the caller can tell.
    auto recogniser = start_recogniser(*filtered, setup);
    if (!recogniser) {
        return std::unexpected(OcrError::bad_image(recogniser.error().message));
    }
    (*recogniser)->api.SetImage(pix.get());
    auto text = recognise((*recogniser)->api, pixGetWidth(pix.get()), pixGetHeight(pix.get()));
    // Only a Failed error is relabelled, and its message is kept.
    if (!text && text.error().kind == OcrError::Kind::Failed) {
        return std::unexpected(OcrError::bad_image(text.error().message));
    }
    return text;
}

std::expected<std::string, OcrError> ocr_image_file(const std::filesystem::path& path,
                                                    const std::vector<UiLanguage>& languages) {
    return ocr_image_file(path, languages, OcrSetup{});
}

}  // namespace brivo::ocr
