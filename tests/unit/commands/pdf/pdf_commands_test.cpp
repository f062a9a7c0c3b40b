// The PDF tools' command layer: how a job ends, the picker's modes, and the image
// drop flow's order of pages and report of what it left out.
#include "commands/pdf/pdf_commands.h"
#include "commands/pdf/pdf_drop_flow.h"

#include "common/text.h"
#include "pdftools/created_pdfs.h"
#include "shell/granted_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace brivo::commands {
namespace {

// The created PDFs and the granted paths are process-wide lists. They are emptied before and after
// each test, so no path passes from one test to another.
class FinishJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdftools::clear_created_pdfs_for_tests();
        shell::clear_granted_paths_for_tests();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(FinishJobTest, AThrowingJobAFailedJobAndACreatedPdf) {
    // The exception does not escape run_blocking: it travels inside the outcome, and
    // finish_pdf_job turns it into a general sentence without the word "boom".
    auto thrown = run_blocking([]() -> pdftools::PdfJob<pdftools::PdfJobResult> { throw std::runtime_error("boom"); });
    EXPECT_EQ(finish_pdf_job(nullptr, std::move(thrown)).error(), "Operazione interrotta: riprova.");

    PdfJobOutcome failed = pdftools::PdfJob<pdftools::PdfJobResult>(
        std::unexpected(pdftools::PdfError::protected_file("b.pdf")));
    EXPECT_EQ(finish_pdf_job(nullptr, std::move(failed)).error(), "b.pdf: è protetto da password.");
    // A job that failed leaves no created PDF on record.
    EXPECT_FALSE(pdftools::find_created_pdf("/x/a.pdf").has_value());

    pdftools::PdfJobResult result{"/x/a.pdf", "a.pdf", "x", {{"n.txt", "why"}, {"m.txt", "why2"}}, "ab", 5, 3};
    auto finished = finish_pdf_job(nullptr, PdfJobOutcome(result));
    ASSERT_TRUE(finished.has_value());
    // The doubled slash is deliberate: the lookup must treat "/x//a.pdf" and "/x/a.pdf" as one
    // file.
    EXPECT_EQ(pdftools::find_created_pdf("/x//a.pdf")->sha256, "ab");
    EXPECT_TRUE(shell::is_path_granted("/x/a.pdf"));
    // The reply carries the page count 3 and the skipped files in their order; the hash "ab" and
    // the 5 stay out of it.
    EXPECT_EQ(pdf_job_result_json(*finished).dump(),
              R"({"path":"/x/a.pdf","name":"a.pdf","folder":"x","pages":3,)"
              R"("skipped":[{"name":"n.txt","reason":"why"},{"name":"m.txt","reason":"why2"}]})");
}

TEST(PdfPickTest, ModesByTheExactWordAndFiltersInAnyCase) {
    EXPECT_EQ(pdf_pick_mode("extract").title, "Scegli il PDF");
    EXPECT_FALSE(pdf_pick_mode("extract").multiple);
    EXPECT_EQ(pdf_pick_mode("images").extensions, (std::vector<std::string>{"png", "jpg", "jpeg"}));
    // The capital letter means this is not the word "images", so it gets the general mode for PDFs
    // and images instead of an error.
    const auto other = pdf_pick_mode("Images");
    EXPECT_EQ(other.title, "Scegli PDF e immagini");
    EXPECT_EQ(other.filter_name, "PDF e immagini");
    EXPECT_TRUE(other.multiple);
    EXPECT_EQ(any_case_pattern("pdf"), "*.[pP][dD][fF]");
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(pdf_pick_mode("images").title, "Choose the images");
}

TEST(DropFlowTest, ImagesAreOrderedByTheirNamesAsPeopleReadThem) {
    // Digits compare as numbers and case is ignored, so foto2 comes before foto10 and Foto1 before
    // both. a01 and a1 have equal numbers; they start in the opposite order, so the stable sort
    // alone would not put a01 first.
    std::vector<std::string> paths{"/p/foto10.jpg", "/p/foto2.jpg", "/p/Foto1.jpg", "/p/img_0012.png",
                                   "/p/IMG_0003.PNG", "/p/a1.png", "/p/a01.png"};
    std::stable_sort(paths.begin(), paths.end(), natural_name_less);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/a01.png", "/p/a1.png", "/p/Foto1.jpg", "/p/foto2.jpg",
                                               "/p/foto10.jpg", "/p/IMG_0003.PNG", "/p/img_0012.png"}));
}

TEST(DropFlowTest, TheReportOfWhatWasLeftOut) {
    EXPECT_EQ(skipped_report({}), "");
    EXPECT_EQ(skipped_report({{"a.png", "x"}}), "Ho lasciato fuori a.png: x.");
    // The first three files are named with their reasons and the rest only counted: 4 less 3
    // leaves "altri 1".
    EXPECT_EQ(skipped_report({{"a.png", "x"}, {"b.png", "y"}, {"c.png", "z"}, {"d.png", "w"}}),
              "Ho lasciato fuori 4 file: a.png (x), b.png (y), c.png (z) e altri 1.");
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(skipped_report({{"a.png", "x"}, {"b.png", "y"}}), "I left out 2 files: a.png (x), b.png (y).");
}

}  // namespace
}  // namespace brivo::commands
