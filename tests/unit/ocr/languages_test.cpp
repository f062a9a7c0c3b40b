// Language codes, the settings' list, and the check against Tesseract's data.
#include "ocr/ocr.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::ocr {
namespace {

namespace fs = std::filesystem;
using L = UiLanguage;

// A match needs the part before any "-" or "_" to be exactly "it" or "en", ignoring case and outer
// blanks. So " it " and "it_CH" give Italian, while "ita", "-it" and a blank string give no
// language.
TEST(ParseLanguageCode, Table) {
    struct Case {
        const char* code;
        std::optional<UiLanguage> language;
    };
    const Case cases[] = {
        {"it-IT", L::Italian}, {"IT", L::Italian}, {"it_CH", L::Italian}, {" it ", L::Italian},
        {"en-GB", L::English}, {"en", L::English}, {"EN-us", L::English}, {"fr", std::nullopt},
        {"", std::nullopt},    {"-it", std::nullopt}, {"ita", std::nullopt}, {"  ", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes keep empty and blank codes visible in a failure message.
        EXPECT_EQ(parse_language_code(c.code), c.language) << "'" << c.code << "'";
    }
}

TEST(ParseOcrLanguages, Table) {
    struct Case {
        std::vector<std::string> codes;
        std::vector<UiLanguage> supported;
        std::vector<UiLanguage> expected;
    };
    // An empty code list means every supported language, in the order of the supported list. A
    // list that names only unusable codes gives an empty result and does not fall back to that
    // default. Otherwise the order follows the codes and repeats collapse: "en-US", "EN", "it"
    // becomes English, Italian.
    const Case cases[] = {
        {{}, {L::Italian, L::English}, {L::Italian, L::English}},
        {{}, {L::English}, {L::English}},
        {{"fr", "de"}, {L::Italian, L::English}, {}},
        {{"en-US", "EN", "it"}, {L::Italian, L::English}, {L::English, L::Italian}},
        {{"it"}, {L::English}, {}},
        {{"xx", "en"}, {L::Italian, L::English}, {L::English}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_ocr_languages(c.codes, c.supported), c.expected);
    }
}

// A Tesseract data folder holding only the named languages.
struct DataFolder {
    testing::TempDir dir;
    explicit DataFolder(std::initializer_list<const char*> languages) {
        const fs::path installed = "/usr/share/tesseract-ocr/5/tessdata";
        for (const char* language : languages) {
            const std::string name = std::string(language) + ".traineddata";
            // Creating a link does not check its target, so a language that isn't installed leaves
            // a dangling link here and shows up only in later checks. A name given twice would
            // throw, because the link already exists.
            fs::create_symlink(installed / name, dir / name);
        }
    }
    OcrSetup setup() const { return {dir.path()}; }
};

TEST(FilterOcrLanguages, AgainstTheInstalledData) {
    // Without a setup argument the answer depends on the machine running the test, which needs
    // both Italian and English data. The comparison also fixes the order, Italian first.
    EXPECT_EQ(vision_supported_languages(), (std::vector<UiLanguage>{L::Italian, L::English}));

    DataFolder english_only({"eng"});
    EXPECT_EQ(vision_supported_languages(english_only.setup()), std::vector<UiLanguage>{L::English});
    // A partial match is a success: Italian is dropped without an error because English remains.
    auto filtered = filter_ocr_languages({L::Italian, L::English}, english_only.setup());
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(*filtered, std::vector<UiLanguage>{L::English});
    // Unlike parse_ocr_languages, the filter keeps repeats. English, Italian, English loses only
    // the Italian and stays two entries long.
    auto repeated = filter_ocr_languages({L::English, L::Italian, L::English}, english_only.setup());
    EXPECT_EQ(*repeated, (std::vector<UiLanguage>{L::English, L::English}));
    auto missing = filter_ocr_languages({L::Italian}, english_only.setup());
    ASSERT_FALSE(missing.has_value());
    // The error carries the languages that were asked for, so the log can name them.
    EXPECT_EQ(missing.error(), OcrError::languages_missing({L::Italian}));

    // Orientation data alone: a recogniser, without Italian or English.
    DataFolder orientation_only({"osd"});
    EXPECT_TRUE(vision_supported_languages(orientation_only.setup()).empty());
    EXPECT_EQ(filter_ocr_languages({L::Italian, L::English}, orientation_only.setup()).error(),
              OcrError::languages_missing({L::Italian, L::English}));
    // An empty request is an error too, with an empty list, and not a success with nothing in it.
    EXPECT_EQ(filter_ocr_languages({}, orientation_only.setup()).error(), OcrError::languages_missing({}));

    DataFolder nothing({});
    EXPECT_TRUE(vision_supported_languages(nothing.setup()).empty());
    auto unavailable = filter_ocr_languages({L::Italian}, nothing.setup());
    ASSERT_FALSE(unavailable.has_value());
    // With no data file at all the error is unavailable, even though Italian was asked for. The
    // folder above shows that a single data file of another kind is enough to turn this into
    // languages_missing.
    EXPECT_EQ(unavailable.error(), OcrError::unavailable());
}

TEST(OcrErrorTexts, LogAndUserTexts) {
    struct Case {
        OcrError error;
        const char* log;
        const char* italian;
        const char* english;
    };
    // The log text is Italian and keeps the detail, such as the language list or the image size.
    // The user texts leave that detail out, so both languages_missing cases share one sentence,
    // and bad_image shares its sentence with failed.
    const Case cases[] = {
        {OcrError::unavailable(), "motore OCR di sistema non disponibile",
         "il riconoscimento del testo non c'è su questo computer",
         "text recognition isn't available on this computer"},
        {OcrError::languages_missing({L::Italian, L::English}), "lingue OCR non installate: [It, En]",
         "manca la lingua per il riconoscimento del testo (Impostazioni, Sistema)",
         "the language for text recognition is missing (Settings, System)"},
        {OcrError::languages_missing({}), "lingue OCR non installate: []",
         "manca la lingua per il riconoscimento del testo (Impostazioni, Sistema)",
         "the language for text recognition is missing (Settings, System)"},
        {OcrError::bad_image("2×2 con 15 byte"), "immagine non valida: 2×2 con 15 byte",
         "il riconoscimento del testo non ha funzionato", "text recognition didn't work"},
        {OcrError::pdf("protetto da password"), "PDF: protetto da password",
         "conversione delle pagine in immagini non riuscita",
         "the pages couldn't be converted to images"},
        {OcrError::failed("x"), "OCR non riuscito: x", "il riconoscimento del testo non ha funzionato",
         "text recognition didn't work"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_ocr_error(c.error), c.log);
        ScopedUiLanguage italian(L::Italian);
        EXPECT_EQ(ocr_error_text(c.error), c.italian);
        // This guard is created while the Italian one is still alive, so the newer one has to win.
        // Both end with the iteration, the English one first.
        ScopedUiLanguage english(L::English);
        EXPECT_EQ(ocr_error_text(c.error), c.english);
    }
}

}  // namespace
}  // namespace brivo::ocr
