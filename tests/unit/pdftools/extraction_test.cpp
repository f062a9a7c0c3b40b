// Page extraction: the forgiving page-list grammar with one sentence per fault,
// and the chosen pages copied in the order typed into a new, sound PDF.
#include "pdftools/page_extraction.h"

#include "common/text.h"
#include "fixtures/pdf_fixtures.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"
#include "unit/extract/pdf_readers.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace brivo::pdftools {
namespace {

std::string list_text(const std::vector<PageRange>& ranges) {
    std::string out;
    for (const auto& r : ranges) out += std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
    return out;
}

TEST(PageListTest, ReadsWhatUsersType) {
    const std::pair<const char*, const char*> ok[] = {
        {"2-5", "2-5 "},        {"Pagine 2–5", "2-5 "}, {"pp. 2 - 5", "2-5 "},  {"7", "7-7 "},
        {"7-7", "7-7 "},        {"3-5, 1", "3-5 1-1 "}, {"1,1", "1-1 1-1 "}, {"-3", "1-3 "},
        {"8-", "8-10 "},        {"-", "1-10 "},         {"1;;3,", "1-1 3-3 "}, {"+3", "3-3 "},
        {"p.3", "3-3 "},        {"PAGES 2—3", "2-3 "},
    };
    for (const auto& [text, expected] : ok) {
        auto ranges = parse_page_list(text, 10);
        ASSERT_TRUE(ranges.has_value()) << text << ": " << ranges.error();
        EXPECT_EQ(list_text(*ranges), expected) << text;
    }
}

TEST(PageListTest, EachFaultHasItsSentenceInBothLanguages) {
    struct Case {
        const char* text;
        std::uint32_t pages;
        const char* it;
        const char* en;
    };
    const Case cases[] = {
        {"", 10, "Scrivi le pagine da tenere, per esempio 2-5.", "Write the pages to keep, for example 2-5."},
        {"pagine", 10, "Scrivi le pagine da tenere, per esempio 2-5.", "Write the pages to keep, for example 2-5."},
        {"0", 10, "Le pagine si contano da 1.", "Pages start from 1."},
        {"0-3", 10, "Le pagine si contano da 1.", "Pages start from 1."},
        {"5-2", 10, "«5-2»: scrivi prima la pagina più bassa.", "“5-2”: write the lower page first."},
        {"4-12", 10, "Il PDF ha 10 pagine: la pagina 12 non c'è.", "The PDF has 10 pages: there's no page 12."},
        {"2", 1, "Il PDF ha 1 pagina: la pagina 2 non c'è.", "The PDF has 1 page: there's no page 2."},
        {"2-3-4", 10, "«2-3-4» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“2-3-4” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"a", 10, "«a» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“a” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"2 3", 10, "«2 3» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“2 3” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"+", 10, "«+» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“+” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"4294967296", 10, "«4294967296» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“4294967296” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"pages:3", 10, "«:3» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“:3” isn't valid: write the pages like 2-5 or 1,3,6."},
        {"2, x", 10, "«x» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
         "“x” isn't valid: write the pages like 2-5 or 1,3,6."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_page_list(c.text, c.pages).error(), c.it) << c.text;
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(parse_page_list(c.text, c.pages).error(), c.en) << c.text;
    }
}

class ExtractTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path report = dir.write("report.pdf", testing::numbered_pdf(10));
    PdfJob<PdfJobResult> extract(const std::string& pages, const std::filesystem::path& from = {}) {
        return extract_pdf_pages((from.empty() ? report : from).string(), pages, testing::engine_folder());
    }
};

TEST_F(ExtractTest, ThePagesInTheOrderTypedUnderTheirListName) {
    auto made = extract("Pagine 2–5");
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    EXPECT_EQ(made->name, "report - pagine 2-5.pdf");
    EXPECT_EQ(made->pages, 4u);
    testing::expect_sound_pdf(made->path, 4, {"pagina 2", "pagina 3", "pagina 4", "pagina 5"});
    EXPECT_EQ(extract("2-5")->name, "report - pagine 2-5_2.pdf");

    auto mixed = extract("3-5, 1");
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->name, "report - pagine 3-5,1.pdf");
    testing::expect_sound_pdf(mixed->path, 4, {"pagina 3", "pagina 4", "pagina 5", "pagina 1"});
    auto twice = extract("1,1");
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->name, "report - pagine 1,1.pdf");
    testing::expect_sound_pdf(twice->path, 2, {"pagina 1", "pagina 1"});
    EXPECT_EQ(extract("7-7")->name, "report - pagina 7.pdf");
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(extract("7")->name, "report - page 7.pdf");
}

TEST_F(ExtractTest, ASourceFaultComesBeforeAListFaultAndNothingIsWritten) {
    const auto locked = dir.write("locked.pdf", fixtures::password_protected(testing::numbered_pdf(2), "pw"));
    auto refused = extract("x", locked);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(pdf_error_text(refused.error()), "locked.pdf: è protetto da password.");
    auto wrong = extract("2, 99");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, PdfError::Kind::Pages);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(ExtractTest, AReaderKilledOrUnableToStartIsNeverADamagedFile) {
    // A spare reader killed from outside (by the memory killer, say): the pages come from a new one.
    ASSERT_TRUE(extract("1").has_value());
    ASSERT_GE(testing::kill_pdf_readers(), 1u);
    auto again = extract("2-3");
    ASSERT_TRUE(again.has_value()) << pdf_error_log_form(again.error());
    testing::expect_sound_pdf(again->path, 2, {"pagina 2", "pagina 3"});
    // Killed, and no new reader starts in time: the engine's sentence, which says to try again.
    testing::kill_pdf_readers();
    ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
    auto later = extract("1");
    ::unsetenv("BRIVO_TEST_PDF_START_MS");
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(pdf_error_text(later.error()), "Errore del motore PDF: riprova, e se si ripete riavvia Brivo.");
}

// A page tree that gives its pages their MediaBox and Rotate: kept on each
// extracted page.
TEST_F(ExtractTest, SizeAndRotationInheritedFromThePageTreeAreKept) {
    QPDF pdf;
    const std::string source = testing::numbered_pdf(2);
    pdf.processMemoryFile("tree", source.data(), source.size());
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    pages.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 500]"));
    pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        page.removeKey("/MediaBox");
        page.removeKey("/Rotate");
    }
    const std::string tree = (dir / "tree.pdf").string();
    QPDFWriter writer(pdf, tree.c_str());
    writer.write();
    ASSERT_EQ(testing::page_size(dir / "tree.pdf", 2), "300 x 500");
    auto made = extract("2", dir / "tree.pdf");
    ASSERT_TRUE(made.has_value());
    testing::expect_sound_pdf(made->path, 1);
    EXPECT_EQ(testing::page_size(made->path, 1), "300 x 500");
    EXPECT_NE(testing::squeezed(testing::run_command({"pdfinfo", made->path}).out).find("Page rot: 90"),
              std::string::npos);
}

}  // namespace
}  // namespace brivo::pdftools
