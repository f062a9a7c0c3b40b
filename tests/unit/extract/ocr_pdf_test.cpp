// Recognition of scanned PDFs: sizes, the page walk's rules, the real thing.
#include "extract/ocr_pdf.h"

#include "common/log.h"
#include "engine_folder.h"
#include "extract/extract.h"
#include "fixtures/pdf_fixtures.h"
#include "pdf_readers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brivo::extract {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
// The scripted recogniser ignores these languages. They matter to the calls on real files, where
// an empty list is an error in itself.
const std::vector<UiLanguage> kBoth = {UiLanguage::Italian, UiLanguage::English};

// The expected sizes fit 200 pixels per 72 points, with the longer side held to 2600. For A4, 595
// * 200 / 72 = 1652.8, so 1653. For A3, 1191 points would give 3308, so the scale drops to 2600 /
// 1191 and the width becomes 842 * 2.183 = 1838. Sides under 1 point, like NaN, count as 1 point,
// which gives 2.78, so 3 pixels and not an empty image.
TEST(OcrRenderSize, Table) {
    struct Case {
        double width;
        double height;
        PixelSize pixels;
    };
    const Case cases[] = {
        {595, 842, {1653, 2339}},      // A4
        {612, 792, {1700, 2200}},      // US Letter
        {842, 1191, {1838, 2600}},     // A3
        {10, 10000, {3, 2600}},
        {0, 842, {3, 2339}},           // a zero width counts as 1 point
        {std::nan(""), 842, {3, 2339}},
        {0.1, 0.1, {3, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ocr_render_size(c.width, c.height), c.pixels) << c.width << "x" << c.height;
    }
}

// A scripted document: each page's text, or an error for its render or its recognition.
struct Script {
    explicit Script(std::vector<std::expected<std::string, ocr::OcrError>> texts) : pages(std::move(texts)) {}
    std::vector<std::expected<std::string, ocr::OcrError>> pages;
    // Zero-based. While empty it equals no page index, so no render fails.
    std::optional<int> render_fails_at;
    Clock::duration per_page = std::chrono::seconds(1);
    // Moved only by the recognise part, so the time a walk sees is per_page times the pages
    // recognised, with no real waiting.
    Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    // Every page asked for, in order, including one whose render then fails.
    std::vector<int> rendered;

    // The parts hold a pointer to this Script, so it must outlive the walk and stay where it is;
    // the tests keep it in a named local.
    OcrWalkParts parts() {
        OcrWalkParts p;
        p.page_size = [this](int i) -> std::optional<PdfPageSize> {
            // No size means the document has ended. This is also what keeps recognise from
            // indexing past the scripted pages.
            if (i >= static_cast<int>(pages.size())) return std::nullopt;
            return PdfPageSize{100, 100};
        };
        p.render = [this](int i, PixelSize size) -> std::expected<ocr::RgbaImage, ocr::OcrError> {
            rendered.push_back(i);
            if (render_fails_at == i) return std::unexpected(ocr::OcrError::pdf("render non riuscito: finto"));
            ocr::RgbaImage image{size.width, size.height, {}};
            // Opaque white, four bytes a pixel. The width is widened first so that the product is
            // computed in size_t.
            image.pixels.assign(std::size_t{size.width} * size.height * 4, 255);
            // The recogniser is given no page number, so the index travels in the first byte. That
            // holds for scripts of up to 256 pages.
            image.pixels[0] = static_cast<std::uint8_t>(i);  // tells the recogniser the page
            return image;
        };
        p.recognise = [this](const ocr::RgbaImage& image, const std::vector<UiLanguage>&) {
            // Time passes before the result is returned, so a page whose recognition fails costs
            // as much as one that succeeds.
            clock += per_page;
            return pages[image.pixels[0]];
        };
        p.now = [this] { return clock; };
        return p;
    }
};

// Runs body with the log captured and returns only the messages of the OCR target, so lines logged
// by other modules cannot upset an exact comparison. Results of body have to leave through its
// captures.
std::vector<std::string> capture_lines(std::function<void()> body) {
    std::vector<std::string> lines;
    ScopedLogCapture capture([&](LogLevel, std::string_view target, std::string_view message) {
        if (target == "brivo_lib::extract::ocr") lines.emplace_back(message);
    });
    body();
    return lines;
}

TEST(OcrPageWalk, PagesLimitsAndJoins) {
    Script three{{"uno", "due", "tre"}};
    // The last two arguments are the limit on the text and the limit on the pages: the third page
    // is there but not wanted.
    auto two = ocr_page_walk(three.parts(), kBoth, 1000, 2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->text, "uno\ndue");
    EXPECT_EQ(two->pages, 2u);

    Script one{{"solo"}};
    // Here the document ends before the page limit does, which is no error.
    auto single = ocr_page_walk(one.parts(), kBoth, 1000, 2);
    EXPECT_EQ(single->pages, 1u);

    // An empty page counts; the next text follows an LF only after earlier text.
    Script empty_first{{"", "b", "", "d\r\ne"}};
    auto joined = ocr_page_walk(empty_first.parts(), kBoth, 1000, 4);
    // Step by step: "" adds nothing, "b" gives "b", the empty third page adds only its LF, and the
    // fourth adds an LF and its text, with CR LF turned into LF.
    EXPECT_EQ(joined->text, "b\n\nd\ne");
    EXPECT_EQ(joined->pages, 4u);

    Script none{{"x"}};
    auto zero = ocr_page_walk(none.parts(), kBoth, 1000, 0);
    EXPECT_EQ(zero->text, "");
    EXPECT_EQ(zero->pages, 0u);
    // A limit of zero pages succeeds with empty text, and must not cost even one render.
    EXPECT_TRUE(none.rendered.empty());

    Script longer{{"abcdef", "ghi"}};
    auto cut = ocr_page_walk(longer.parts(), kBoth, 4, 2);
    // The first page alone passes the limit of 4, so it is cut and counted, and the second page is
    // not.
    EXPECT_EQ(cut->text, "abcd");
    EXPECT_EQ(cut->pages, 1u);
}

TEST(OcrPageWalk, NoNewPageAfterSixtySeconds) {
    Script slow{{"lenta", "mai"}};
    // The first page ends at 70 seconds. Its text is still kept: the time limit only stops another
    // page from starting.
    slow.per_page = std::chrono::seconds(70);
    std::expected<ExtractedText, ocr::OcrError> result;
    auto lines = capture_lines([&] { result = ocr_page_walk(slow.parts(), kBoth, 1000, 2); });
    EXPECT_EQ(result->text, "lenta");
    EXPECT_EQ(result->pages, 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"OCR: tempo esaurito dopo 1 pagine"});

    Script within{{"a", "b"}};
    within.per_page = std::chrono::milliseconds(59999);  // 59 whole seconds: go on
    EXPECT_EQ(ocr_page_walk(within.parts(), kBoth, 1000, 2)->pages, 2u);
    Script sixty{{"a", "b"}};
    // Exactly 60 seconds is already too late for a second page, so together with the case above
    // this fixes the boundary.
    sixty.per_page = std::chrono::seconds(60);
    EXPECT_EQ(ocr_page_walk(sixty.parts(), kBoth, 1000, 2)->pages, 1u);
}

TEST(OcrPageWalk, PageErrors) {
    // After some text: a warning, and the text so far.
    Script second_fails{{"primo", std::unexpected(ocr::OcrError::failed("rotto"))}};
    std::expected<ExtractedText, ocr::OcrError> kept;
    // The failed page is not counted, and the log numbers pages from 1: index 1 is "pagina 2".
    auto lines = capture_lines([&] { kept = ocr_page_walk(second_fails.parts(), kBoth, 1000, 3); });
    EXPECT_EQ(kept->text, "primo");
    EXPECT_EQ(kept->pages, 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"OCR pagina 2: OCR non riuscito: rotto"});

    // Before any text: a render failure names the page...
    Script render_fails{{"x"}};
    // Index 0 here becomes "pagina 1" in the message, put before the render's own text while the
    // error stays of the PDF kind.
    render_fails.render_fails_at = 0;
    auto failed = ocr_page_walk(render_fails.parts(), kBoth, 1000, 2);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), ocr::OcrError::pdf("pagina 1: render non riuscito: finto"));

    // A damaged document (a page that will not load, a render past the
    // engine's limits) is given up whole, even after some text.
    Script damaged{{"primo", std::unexpected(ocr::OcrError::pdf("il PDF non è leggibile"))}};
    // The kind of error decides: a failed recognition on page 2 kept "primo" above, while a PDF
    // error in the same place drops it, and its message gets no page prefix.
    auto given_up = ocr_page_walk(damaged.parts(), kBoth, 1000, 3);
    ASSERT_FALSE(given_up.has_value());
    EXPECT_EQ(given_up.error(), ocr::OcrError::pdf("il PDF non è leggibile"));

    // ...and any other error comes back unchanged.
    Script recognition_fails{{std::unexpected(ocr::OcrError::failed("rotto")), "dopo"}};
    auto unchanged = ocr_page_walk(recognition_fails.parts(), kBoth, 1000, 2);
    ASSERT_FALSE(unchanged.has_value());
    EXPECT_EQ(unchanged.error(), ocr::OcrError::failed("rotto"));
}

TEST(OcrPdfPages, ErrorsBeforeRecognition) {
    TempDir dir;
    // No languages: nothing else is tried, not even the engine.
    auto no_languages = ocr_pdf_pages(dir / "missing.pdf", dir / "no-engine", {}, 100, 2);
    ASSERT_FALSE(no_languages.has_value());
    EXPECT_EQ(no_languages.error(), ocr::OcrError::languages_missing({}));
    // Two renderings of one error: this one carries the technical detail, while ocr_error_text
    // gives a sentence in the current interface language.
    EXPECT_EQ(display_ocr_error(no_languages.error()), "lingue OCR non installate: []");
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(ocr_error_text(no_languages.error()),
                  "manca la lingua per il riconoscimento del testo (Impostazioni, Sistema)");
    }

    const std::string plain = fixtures::text_pdf({{595, 842, {"x"}}});
    const fs::path locked = dir.write("locked.pdf", fixtures::password_protected(plain, "pw"));
    auto protected_pdf = ocr_pdf_pages(locked, testing::engine_folder(), kBoth, 100, 2);
    ASSERT_FALSE(protected_pdf.has_value());
    EXPECT_EQ(protected_pdf.error(), ocr::OcrError::pdf("protetto da password"));
    EXPECT_EQ(display_ocr_error(protected_pdf.error()), "PDF: protetto da password");
    ScopedUiLanguage italian(UiLanguage::Italian);
    // The sentence for the user stays general; that a password is the cause shows only in the
    // technical form above.
    EXPECT_EQ(ocr_error_text(protected_pdf.error()), "conversione delle pagine in immagini non riuscita");

    const fs::path damaged = dir.write("damaged.pdf", fixtures::damaged_pdf());
    EXPECT_EQ(ocr_pdf_pages(damaged, testing::engine_folder(), kBoth, 100, 2).error(),
              ocr::OcrError::pdf("il PDF non è leggibile"));
}

// Recognition of a scan when no reader can be started just now; run in a child
// of its own (the engine's binding and its spare readers are the process's, and
// the reader's start time is read from the environment), its folder gone before
// that child ends.
bool a_scan_when_no_reader_can_start() {
    TempDir dir;
    const fs::path scan =
        dir.write("scan.pdf", fixtures::picture_pdf({fixtures::scanned_page({"Fattura numero 42"}, 300, 120)}));
    const fs::path text = dir.write("ciao.pdf", fixtures::text_pdf({{595, 842, {"ciao"}}}));
    // Each check below stands to the left of "&& ok", so it runs even after an earlier one failed.
    bool ok = true;
    const auto unavailable_now = [&](const char* when) {
        auto read = ocr_pdf_pages(scan, testing::engine_folder(), kBoth, 100, 1);
        const auto sentence = [&](UiLanguage language) {
            ScopedUiLanguage scoped(language);
            // Guards the call to error(), which may only be used when the read has failed.
            return read ? std::string("(read)") : ocr_error_text(read.error());
        };
        const bool right = !read && read.error().kind == ocr::OcrError::Kind::PdfUnavailableNow &&
                           display_ocr_error(read.error()).starts_with("PDF: ") &&
                           sentence(UiLanguage::Italian) == "Lettura dei PDF non disponibile per ora: riprova tra poco." &&
                           sentence(UiLanguage::English) == "PDF reading unavailable for now: try again in a moment.";
        // The parent test sees only the exit code, so the details go to stderr.
        if (!right)
            std::fprintf(stderr, "%s: %s / %s\n", when, read ? "read" : display_ocr_error(read.error()).c_str(),
                         sentence(UiLanguage::Italian).c_str());
        ok = right && ok;
    };
    // No time to start in: the first reader, the one the binding waits for.
    ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
    unavailable_now("unbound");
    // Bound, with its spare killed and no new reader in time to replace it.
    ::unsetenv("BRIVO_TEST_PDF_START_MS");
    // Reading a text PDF with the normal start time binds the engine, which the failed attempt
    // above had not done.
    ok = extract_text(text, 100, 1, testing::engine_folder()).has_value() && ok;
    // At least one reader must have been there to kill; one left alive could serve the scan and
    // hide the failure to start.
    ok = testing::kill_pdf_readers() >= 1 && ok;
    ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
    unavailable_now("bound");
    return ok;
}

TEST(OcrPdfPages, AReaderThatCannotStartJustNowGivesTheTextPdfsSentence) {
    // The threadsafe style runs the test binary afresh for the child, so it does not inherit an
    // engine already bound by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit does not destroy local objects, so the work sits in a function that returns first
    // and thereby removes its temporary folder.
    EXPECT_EXIT(std::exit(a_scan_when_no_reader_can_start() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(OcrPdfPages, ReadsAScannedDocumentInBothLanguages) {
    TempDir dir;
    // The pages are pictures with no text of their own, so any word found below came from
    // recognition.
    const auto page_one = fixtures::scanned_page({"Fattura numero 42", "Totale da pagare"}, 300, 120);
    const auto page_two = fixtures::scanned_page({"Invoice total amount"}, 300, 120);
    const auto page_three = fixtures::scanned_page({"Terza pagina"}, 300, 120);
    const fs::path scan = dir.write("scan.pdf", fixtures::picture_pdf({page_one, page_two, page_three}));

    auto two = ocr_pdf_pages(scan, testing::engine_folder(), kBoth, 6000, 2);
    ASSERT_TRUE(two.has_value()) << display_ocr_error(two.error());
    EXPECT_EQ(two->pages, 2u);
    // Words are looked for one by one, so the spacing and line breaks the recogniser chooses do
    // not matter.
    for (const char* word : {"Fattura", "numero", "42", "Totale", "pagare", "Invoice", "total", "amount"}) {
        EXPECT_NE(two->text.find(word), std::string::npos) << word << " in: " << two->text;
    }
    EXPECT_EQ(two->text.find("Terza"), std::string::npos);
    // First the order of lines within a page, then the order of the pages.
    EXPECT_LT(two->text.find("Fattura"), two->text.find("Totale"));
    EXPECT_LT(two->text.find("Totale"), two->text.find("Invoice"));
}

}  // namespace
}  // namespace brivo::extract
