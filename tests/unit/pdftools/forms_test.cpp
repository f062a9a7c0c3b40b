// Forms: extracted and combined pages keep the fields their widgets belong to,
// with the values filled in and the boxes ticked, still shown by a viewer.
#include "pdftools/combine.h"
#include "pdftools/page_extraction.h"

#include "form_pdfs.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>

namespace brivo::pdftools {
namespace {

using Values = std::map<std::string, std::string>;

class FormsTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    const testing::FormPdf alice{"Alice", "Bob", "Via Roma 1", "Torino", "P-4711"};
    std::filesystem::path form = dir.write("modulo.pdf", testing::form_pdf(alice));

    // Every page shows the words listed for it; the PDF is sound.
    static void expect_pages_show(const std::filesystem::path& pdf,
                                  const std::vector<std::vector<std::string>>& pages) {
        testing::expect_sound_pdf(pdf, pages.size());
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const std::string text = testing::page_text(pdf, static_cast<int>(k + 1));
            for (const std::string& words : pages[k])
                EXPECT_NE(text.find(words), std::string::npos)
                    << "page " << k + 1 << " should show " << words << ":\n" << text;
        }
    }
    // Every widget on the pages belongs to a field of the form, each field under a name of its own.
    static testing::FormFields expect_whole_form(const std::filesystem::path& pdf) {
        testing::FormFields found = testing::form_fields(pdf);
        EXPECT_EQ(found.orphan_widgets, 0u);
        EXPECT_EQ(found.values.size(), found.fields) << "two fields under one name";
        EXPECT_EQ(found.has_resources, found.fields > 0);
        return found;
    }
    static std::vector<std::string> sorted_values(const Values& values) {
        std::vector<std::string> out;
        for (const auto& [name, value] : values) out.push_back(value);
        std::sort(out.begin(), out.end());
        return out;
    }
    PdfJob<PdfJobResult> combine(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        return combine_into_pdf(paths, testing::engine_folder());
    }
};

const std::vector<std::string> kPageOne{"modulo pagina 1", "Alice", "Bob", "\u2714", "\u25CF", "P-4711"};
const std::vector<std::string> kPageTwo{"modulo pagina 2", "Via Roma 1", "Torino", "P-4711"};
const Values kPageOneFields{
    {"nome", "Alice"}, {"amico", "Bob"}, {"iscritto", "/Yes"}, {"colore", "/verde"}, {"pratica", "P-4711"}};
const Values kPageTwoFields{{"indirizzo.via", "Via Roma 1"}, {"indirizzo.citta", "Torino"}, {"pratica", "P-4711"}};

TEST_F(FormsTest, ExtractedPagesKeepTheFieldsOfTheirWidgetsAndShowTheirValues) {
    Values all = kPageOneFields;
    all.insert(kPageTwoFields.begin(), kPageTwoFields.end());
    const struct {
        const char* pages;
        Values fields;
        std::vector<std::vector<std::string>> shown;
    } cases[] = {
        {"1", kPageOneFields, {kPageOne}},
        {"2", kPageTwoFields, {kPageTwo}},
        // A page without widgets brings no field of the others, and no form.
        {"3", {}, {{"pagina senza campi"}}},
        // pratica, shown on two pages, stays one field.
        {"1-3", all, {kPageOne, kPageTwo, {"pagina senza campi"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        auto made = extract_pdf_pages(form.string(), c.pages, testing::engine_folder());
        ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
        expect_pages_show(made->path, c.shown);
        const auto found = expect_whole_form(made->path);
        EXPECT_EQ(found.values, c.fields);
        EXPECT_EQ(found.has_form, !c.fields.empty());
        EXPECT_EQ(found.need_appearances, !c.fields.empty());
    }
}

TEST_F(FormsTest, TwoFormsCombinedKeepBothSetsOfFieldsUnderNamesKeptApart) {
    const testing::FormPdf carla{"Carla", "Dario", "Via Po 2", "Milano", "P-0815"};
    const auto second = dir.write("altro.pdf", testing::form_pdf(carla));
    const auto plain = dir.write("lettera.pdf", testing::numbered_pdf(1, "lettera"));
    auto made = combine({form, plain, second});
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    EXPECT_EQ(made->pages, 7u);
    const std::vector<std::string> none{"pagina senza campi"};
    expect_pages_show(made->path, {kPageOne, kPageTwo, none, {"lettera 1"},
                                   {"modulo pagina 1", "Carla", "Dario", "\u2714", "\u25CF", "P-0815"},
                                   {"modulo pagina 2", "Via Po 2", "Milano", "P-0815"}, none});
    const auto found = expect_whole_form(made->path);
    EXPECT_EQ(found.fields, 14u);
    for (const auto& [name, value] : kPageOneFields) EXPECT_EQ(found.values.at(name), value) << name;
    for (const auto& [name, value] : kPageTwoFields) EXPECT_EQ(found.values.at(name), value) << name;
    EXPECT_EQ(sorted_values(found.values),
              (std::vector<std::string>{"/Yes", "/Yes", "/verde", "/verde", "Alice", "Bob", "Carla", "Dario",
                                        "Milano", "P-0815", "P-4711", "Torino", "Via Po 2", "Via Roma 1"}));
    EXPECT_TRUE(found.need_appearances);
}

TEST_F(FormsTest, ViewersAreAskedToDrawTheFieldsOnlyWhereASourceAskedForIt) {
    testing::FormPdf drawn{"Eva", "Franco", "Via Dante 3", "Pisa", "P-2024"};
    drawn.need_appearances = false;
    const auto self_drawn = dir.write("disegnato.pdf", testing::form_pdf(drawn));
    const auto plain = dir.write("lettera.pdf", testing::numbered_pdf(1, "lettera"));
    auto made = combine({self_drawn, plain});
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    expect_pages_show(made->path, {{"Eva", "Franco", "P-2024"}, {"Via Dante 3", "Pisa"}, {}, {"lettera 1"}});
    auto found = expect_whole_form(made->path);
    EXPECT_EQ(found.fields, 7u);
    EXPECT_EQ(found.values.at("nome"), "Eva");
    EXPECT_FALSE(found.need_appearances);

    // An empty form, as LibreOffice leaves one unfilled, keeps its fields too.
    const auto empty = dir.write("vuoto.pdf", testing::form_pdf({}));
    auto both = combine({empty, self_drawn});
    ASSERT_TRUE(both.has_value()) << pdf_error_log_form(both.error());
    expect_pages_show(both->path, {{"modulo pagina 1"}, {}, {}, {"Eva", "Franco"}, {"Pisa"}, {}});
    found = expect_whole_form(both->path);
    EXPECT_EQ(found.fields, 14u);
    EXPECT_EQ(found.values.at("nome"), "");
    EXPECT_EQ(found.values.at("iscritto"), "/Off");
    EXPECT_TRUE(found.need_appearances);
}

// A radio button whose /Parent is a number: qpdf's form helper cannot copy it.
TEST_F(FormsTest, AFormQpdfCannotCopyLeavesThePagesCopiedAsBefore) {
    QPDF pdf;
    const std::string source = testing::form_pdf(alice);
    pdf.processMemoryFile("modulo", source.data(), source.size());
    QPDFObjectHandle first = pdf.getAllPages()[0];
    first.getKey("/Annots").getArrayItem(3).replaceKey("/Parent", QPDFObjectHandle::newInteger(3));
    const std::string broken = (dir / "rotto.pdf").string();
    QPDFWriter writer(pdf, broken.c_str());
    writer.write();
    auto made = extract_pdf_pages(broken, "1-2", testing::engine_folder());
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    expect_pages_show(made->path, {{"modulo pagina 1"}, {"modulo pagina 2"}});
    EXPECT_TRUE(testing::form_fields(made->path).values.empty());
}

}  // namespace
}  // namespace brivo::pdftools
