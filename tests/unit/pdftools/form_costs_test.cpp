// Large forms that ask viewers to draw their fields, combined with a signed
// PDF: their drawing costs what it shows, once for what widgets share, and
// the pages look as their source's.
#include "pdftools/combine.h"

#include "form_pdfs.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <set>
#include <string>

namespace brivo::pdftools {
namespace {

namespace fs = std::filesystem;

// The drawings of the widgets of the field named `field` in a made PDF.
struct Drawings {
    std::size_t widgets = 0;
    std::set<QPDFObjGen> streams;  // the distinct streams of their normal appearances, each state's
    std::size_t most_rows = 0;     // the most texts one of them shows ("Tj")
};

Drawings drawings_of(const fs::path& pdf_path, const std::string& field) {
    QPDF pdf;
    pdf.processFile(pdf_path.c_str());
    Drawings found;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle widget = annots.getArrayItem(i);
            QPDFObjectHandle parent = widget.getKey("/Parent");
            if (!parent.isDictionary() || parent.getKey("/T").getUTF8Value() != field) continue;
            ++found.widgets;
            QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
            std::vector<QPDFObjectHandle> states;
            if (normal.isStream()) states.push_back(normal);
            for (const std::string& key : normal.isDictionary() ? normal.getKeys() : std::set<std::string>{}) {
                states.push_back(normal.getKey(key));
            }
            for (QPDFObjectHandle state : states) {
                if (!state.isStream() || !found.streams.insert(state.getObjGen()).second) continue;
                const auto data = state.getStreamData();
                const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
                std::size_t rows = 0;
                for (auto at = content.find(" Tj"); at != std::string::npos; at = content.find(" Tj", at + 1)) ++rows;
                found.most_rows = std::max(found.most_rows, rows);
            }
        }
    }
    return found;
}

class FormCostsTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path firmato = dir.write("firmato.pdf", testing::signed_pdf());

    // The form combined with the signed PDF; the processor time its readers
    // spent in `seconds`.
    PdfJobResult combined(const fs::path& form, double& seconds) {
        const double before = testing::readers_processor_seconds();
        auto made = combine_into_pdf({form.string(), firmato.string()}, testing::engine_folder());
        seconds = testing::readers_processor_seconds() - before;
        EXPECT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
        if (!made) return {};
        EXPECT_TRUE(made->skipped.empty()) << made->skipped.front().name << ": " << made->skipped.front().reason;
        return *made;
    }
    // Page `page` of the output looks as page `page` of the form.
    void expect_page_as_in(const fs::path& made, const fs::path& form, int page) {
        SCOPED_TRACE(::testing::Message() << "page " << page);
        EXPECT_EQ(testing::bytes_apart(testing::rendered_page(made, page, dir.path()),
                                       testing::rendered_page(form, page, dir.path())),
                  0u);
    }
};

// 500 buttons of one group look alike: each state is drawn once for all.
TEST_F(FormCostsTest, TheButtonsOfARadioGroupShareTheDrawingOfEachState) {
    const auto form = dir.write("gruppo.pdf", testing::radio_group_pdf(500));
    double seconds = 0;
    const PdfJobResult made = combined(form, seconds);
    ASSERT_FALSE(made.path.empty());
    testing::expect_sound_pdf(made.path, 6);
    const Drawings drawings = drawings_of(made.path, "gruppo");
    EXPECT_EQ(drawings.widgets, 500u);
    EXPECT_EQ(drawings.streams.size(), 2u) << "on and off";
    // The buttons take about the room they take in the source.
    EXPECT_LT(static_cast<double>(made.size), 1.1 * static_cast<double>(fs::file_size(form) + fs::file_size(firmato)));
    for (int page : {1, 5}) expect_page_as_in(made.path, form, page);
}

// One choice field of 5,000 options shown by 400 widgets, scrolled to its
// middle: the options are read once, a list box draws the rows its box shows,
// and each widget shows the drawing all of them share.
TEST_F(FormCostsTest, AChoiceFieldOfManyOptionsInManyWidgetsIsDrawnOnceForAll) {
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "list box" : "drop-down");
        const auto form = dir.write(list ? "elenco.pdf" : "tendina.pdf", testing::choice_field_pdf(5000, 400, list));
        double seconds = 0;
        const PdfJobResult made = combined(form, seconds);
        ASSERT_FALSE(made.path.empty());
        const auto check = testing::run_command({"qpdf", "--check", made.path});
        EXPECT_EQ(check.status, 0) << check.out;
        const Drawings drawings = drawings_of(made.path, "scelta");
        EXPECT_EQ(drawings.widgets, 400u);
        EXPECT_EQ(drawings.streams.size(), 1u);
        // A box 60 points high shows a few rows of 13 points: those, and a
        // few past its edge, not the 2,500 down to the list's end.
        EXPECT_LE(drawings.most_rows, list ? 20u : 1u);
        // Reading every option for every widget took the readers most of a
        // minute, a second or two once for all.
        EXPECT_LT(seconds, 15.0);
    }
}

// Scrolled to its middle, each box shows the same rows as in its source,
// where viewers draw every row from there to the list's end.
TEST_F(FormCostsTest, AListBoxScrolledDownShowsTheRowsItsSourceShows) {
    const auto form = dir.write("elenco.pdf", testing::choice_field_pdf(2000, 50, true));
    double seconds = 0;
    const PdfJobResult made = combined(form, seconds);
    ASSERT_FALSE(made.path.empty());
    testing::expect_sound_pdf(made.path, 2);
    expect_page_as_in(made.path, form, 1);
}

}  // namespace
}  // namespace brivo::pdftools

