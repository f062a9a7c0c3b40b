// PDFs through the engine library, and binding the library.
#include "extract/extract.h"
#include "extract/ocr_pdf.h"
#include "extract/pdf_engine.h"

#include "engine_folder.h"
#include "fixtures/pdf_fixtures.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace brivo::extract {
namespace {

namespace fs = std::filesystem;
using fixtures::TextPage;
using testing::TempDir;

constexpr std::size_t kMany = 1'000'000;

std::expected<ExtractedText, ExtractError> read_pdf(const TempDir& dir, const std::string& bytes,
                                                    std::size_t max_chars, std::uint32_t max_pages) {
    return extract_text(dir.write("doc.pdf", bytes), max_chars, max_pages, testing::engine_folder());
}

TEST(PdfText, PagesAreJoinedByLineFeeds) {
    TempDir dir;
    struct Case {
        std::vector<TextPage> pages;
        std::uint32_t max_pages;
        std::string text;
        std::uint32_t read;
    };
    const Case cases[] = {
        {{{595, 842, {"uno"}}}, 2, "uno", 1},
        {{{595, 842, {"uno"}}}, 0, "", 0},
        {{{595, 842, {}}, {595, 842, {"x"}}}, 2, "x", 2},             // no leading LF
        {{{595, 842, {"x"}}, {595, 842, {}}, {595, 842, {"y"}}}, 3, "x\n\ny", 3},
        {{{595, 842, {"riga uno", "riga due"}}}, 1, "riga uno\nriga due", 1},
        {{{595, 842, {"a"}}, {595, 842, {"b"}}, {595, 842, {"c"}}}, 2, "a\nb", 2},
    };
    for (const Case& c : cases) {
        auto read = read_pdf(dir, fixtures::text_pdf(c.pages), kMany, c.max_pages);
        ASSERT_TRUE(read.has_value()) << display_extract_error(read.error());
        EXPECT_EQ(read->text, c.text);
        EXPECT_EQ(read->pages, c.read);
    }
}

TEST(PdfText, StopsOnceEnoughCharactersAreRead) {
    TempDir dir;
    std::vector<TextPage> pages;
    for (char letter : std::string("abcde")) {
        TextPage page;
        for (int line = 0; line < 31; ++line) {
            page.lines.push_back(std::string(99, letter));
        }
        pages.push_back(page);  // 3,099 characters each with the line feeds
    }
    auto read = read_pdf(dir, fixtures::text_pdf(pages), 6000, 5);
    ASSERT_TRUE(read.has_value()) << display_extract_error(read.error());
    EXPECT_EQ(read->pages, 2u);
    EXPECT_EQ(read->text.size(), 6000u);
    EXPECT_EQ(read->text.find('c'), std::string::npos);
}

TEST(PdfText, ProtectedAndDamagedFiles) {
    TempDir dir;
    const std::string plain = fixtures::text_pdf({{595, 842, {"segreto"}}});
    auto locked = read_pdf(dir, fixtures::password_protected(plain, "chiave"), kMany, 2);
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, ExtractError::Kind::PasswordProtected);

    // Encrypted with no password, but the reader takes its key for another
    // length and asks for one: not protected, unreadable.
    for (const std::string& bytes : {fixtures::damaged_pdf(), std::string("not a pdf at all"), std::string(),
                                     fixtures::encryption_length_misspelled({"Patata"})}) {
        auto damaged = read_pdf(dir, bytes, kMany, 2);
        ASSERT_FALSE(damaged.has_value());
        EXPECT_EQ(damaged.error().kind, ExtractError::Kind::Damaged);
        EXPECT_EQ(display_extract_error(damaged.error()), "file danneggiato: il PDF non è leggibile");
    }
}

// Real files with the older RC4 encryption, which has no crypt filters: those
// that need a user password are named so, never damaged; the one with an
// owner password only is read like any other.
TEST(PdfText, RealRc4FilesAreProtectedOnlyWhenTheyNeedAUserPassword) {
    TempDir dir;
    for (std::string_view name : fixtures::kRc4UserPasswordFiles) {
        auto locked = read_pdf(dir, fixtures::real_encrypted_pdf(name), kMany, 2);
        ASSERT_FALSE(locked.has_value()) << name << " read as: " << locked->text;
        EXPECT_EQ(locked.error().kind, ExtractError::Kind::PasswordProtected)
            << name << ": " << display_extract_error(locked.error());
    }
    auto open = read_pdf(dir, fixtures::real_encrypted_pdf(fixtures::kRc4OwnerPasswordOnlyFile), kMany, 3);
    ASSERT_TRUE(open.has_value()) << display_extract_error(open.error());
    EXPECT_EQ(open->text, "Potato 0\nPotato 1\nPotato 2");
    EXPECT_EQ(open->pages, 3u);
}

// Files with crypt filters (/V 4) that need a user password, written as
// some writers write them: named so, as the PDF tools name them, never read
// as damaged or empty. With the password, qpdf reads each of them whole.
TEST(PdfText, CryptFilteredFilesThatNeedAUserPasswordAreProtected) {
    TempDir dir;
    for (fixtures::CryptFilterVariant variant : fixtures::kCryptFilterVariants) {
        SCOPED_TRACE(static_cast<int>(variant));
        const std::string bytes = fixtures::crypt_filters_unusual({"Fattura 12", "Totale 250 euro"}, variant);
        auto locked = read_pdf(dir, bytes, kMany, 2);
        ASSERT_FALSE(locked.has_value()) << "read as: " << locked->text;
        EXPECT_EQ(locked.error().kind, ExtractError::Kind::PasswordProtected) << display_extract_error(locked.error());
        // The same bytes as qpdf reads them: a password asked for, and with
        // it a sound file showing the page's text.
        const std::string written = (dir / "doc.pdf").string();
        EXPECT_EQ(std::system(("qpdf --requires-password '" + written + "'").c_str()), 0);
        EXPECT_EQ(std::system(("qpdf --password=" + std::string(fixtures::kCryptFilterUserPassword) +
                               " --decrypt '" + written + "' - | pdftotext - - | grep -q 'Totale 250 euro'")
                                  .c_str()),
                  0);
    }
}

// A file whose attachments alone are encrypted opens in qpdf as in poppler,
// without their password: its text is read with its structure.
TEST(PdfText, AttachmentsAloneEncryptedAreReadWithTheirStructure) {
    TempDir dir;
    testing::LogRecorder log;
    auto read = read_pdf(dir, fixtures::attachments_encrypted({"Fattura", "Totale 250 euro"},
                                                              fixtures::AttachmentCipher::Aes256),
                         kMany, 2);
    ASSERT_TRUE(read.has_value()) << display_extract_error(read.error());
    EXPECT_EQ(read->text, "Fattura\nTotale 250 euro");
    EXPECT_EQ(read->pages, 1u);
    EXPECT_TRUE(log.messages(LogLevel::Info, "brivo_lib::extract::pdf").empty());
}

// bind_pdfium remembers only successes, so these run in a fresh process each.
// The reader process loads the library; a folder's failures reach the caller
// with the loader's description.
TEST(PdfEngineBinding, MissingOrBrokenLibraries) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        fs::path library;  // copied in as the engine library; empty: none
        bool worker = true;
        std::string says;
    };
    const fs::path junk = "(junk)";  // a text file written in the case's folder
    const Case cases[] = {
        {"missing library", {}, true, "No such file"},
        {"not a library", junk, true, "libbrivo-pdf.so"},
        {"another library", "/lib/x86_64-linux-gnu/libz.so.1", true, "brivo_pdf_"},
        {"an older engine", BRIVO_OLD_PDF_ENGINE, true, "interfaccia del motore versione 1, attesa 3"},
        {"no reader", testing::engine_folder() / kPdfEngineFileName, false, std::string(kPdfWorkerFileName)},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                TempDir dir;
                dir.write("junk.so", "just text");
                const fs::path engine_dir = dir / "resources";
                fs::create_directory(engine_dir);
                const fs::path library = c.library == junk ? dir / "junk.so" : c.library;
                if (!library.empty()) fs::copy_file(library, engine_dir / kPdfEngineFileName);
                if (c.worker) fs::copy_file(testing::engine_folder() / kPdfWorkerFileName, engine_dir / kPdfWorkerFileName);
                auto bound = bind_pdfium(engine_dir);
                const std::string text = bound ? "" : display_extract_error(bound.error());
                // A missing or broken file is for the user to mend: never a temporary failure.
                const bool ok = !bound && bound.error().kind == ExtractError::Kind::Pdfium &&
                                text.starts_with("errore pdfium: impossibile caricare pdfium da " +
                                                 (engine_dir / kPdfEngineFileName).string() + ": ") &&
                                text.find(c.says) != std::string::npos;
                if (!ok) std::fprintf(stderr, "%s\n", text.c_str());
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

// bind_pdfium remembers only successes, so this runs in a fresh process.
TEST(PdfEngineBinding, MissingEngineThenPlacedWithoutRestart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir dir;
            const fs::path pdf = dir.write("a.pdf", fixtures::text_pdf({{595, 842, {"ciao"}}}));
            const fs::path engine_dir = dir / "resources";
            fs::create_directory(engine_dir);
            auto before = extract_text(pdf, 100, 2, engine_dir);
            const std::string expected_start =
                "errore pdfium: impossibile caricare pdfium da " + (engine_dir / kPdfEngineFileName).string() + ": ";
            bool ok = !before && before.error().kind == ExtractError::Kind::Pdfium &&
                      display_extract_error(before.error()).starts_with(expected_start);
            // Recognition reports the same binding failure as a Pdf error.
            auto scan = ocr_pdf_pages(pdf, engine_dir, {UiLanguage::Italian}, 100, 2);
            ok = ok && !scan && scan.error().kind == ocr::OcrError::Kind::Pdf &&
                 display_ocr_error(scan.error()).starts_with("PDF: " + expected_start);
            fs::copy_file(testing::engine_folder() / kPdfEngineFileName, engine_dir / kPdfEngineFileName);
            fs::copy_file(testing::engine_folder() / kPdfWorkerFileName, engine_dir / kPdfWorkerFileName);
            auto after = extract_text(pdf, 100, 2, engine_dir);
            ok = ok && after && after->text == "ciao";
            // Once bound, the folder no longer matters.
            auto again = extract_text(pdf, 100, 2, dir / "elsewhere");
            ok = ok && again && again->text == "ciao";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brivo::extract
