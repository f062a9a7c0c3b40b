// Forms that leave the drawing of their fields to viewers (/NeedAppearances):
// combined with a form that draws its own, or extracted, every page shows its
// fields as its source shows them, pixel for pixel as poppler renders both.
#include "pdftools/combine.h"
#include "pdftools/page_extraction.h"

#include "form_pdfs.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace brivo::pdftools {
namespace {

using testing::ViewerDrawn;
using Values = std::map<std::string, std::string>;

struct Case {
    const char* name;
    ViewerDrawn kind;
};
// Every case but OtherScript, whose letters the engine cannot draw.
const Case kDrawable[] = {
    {"password", ViewerDrawn::Password},        {"blank check", ViewerDrawn::BlankCheck},
    {"missing check", ViewerDrawn::MissingCheck}, {"cross for a check", ViewerDrawn::CrossForCheck},
    {"broken radio", ViewerDrawn::BrokenRadio}, {"comb", ViewerDrawn::Comb},
    {"multi-line", ViewerDrawn::MultiLine},     {"list box", ViewerDrawn::ListBox},
    {"combo", ViewerDrawn::Combo},              {"accents", ViewerDrawn::Accents},
    {"push button", ViewerDrawn::PushButton},   {"decorated", ViewerDrawn::Decorated},
    {"assorted", ViewerDrawn::Assorted},        {"captions", ViewerDrawn::Captions},
};

class ViewerFieldsTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path firmato = dir.write("firmato.pdf", testing::signed_pdf());

    struct Source {
        std::filesystem::path pdf;
        // What the pages look like: the same file, or for Accents the same form
        // in fonts that hold its letters, as viewers other than poppler show it.
        std::filesystem::path look;
    };
    Source source(const Case& c, bool need_appearances = true) {
        const std::string name = std::string(c.name) + (need_appearances ? "" : " senza richiesta");
        Source made;
        made.pdf = dir.write(name + ".pdf", testing::viewer_form_pdf({c.kind, need_appearances}));
        made.look = c.kind == ViewerDrawn::Accents
                        ? dir.write(name + " codificato.pdf", testing::viewer_form_pdf({c.kind, need_appearances, true}))
                        : made.pdf;
        return made;
    }
    // A source page's pixels and text, read once.
    struct Seen {
        std::string pixels, text;
    };
    std::map<std::pair<std::string, int>, Seen> sources_seen;
    const Seen& seen(const std::filesystem::path& pdf, int page) {
        auto key = std::pair{pdf.string(), page};
        auto found = sources_seen.find(key);
        if (found == sources_seen.end()) {
            found = sources_seen.emplace(key, Seen{testing::rendered_page(pdf, page, dir.path()), text_of(pdf, page)})
                        .first;
        }
        return found->second;
    }
    struct Page {
        std::filesystem::path look;
        int page = 1;
    };
    // Each page of `pdf` shows the text and the pixels of its source page.
    void expect_pages_as(const std::filesystem::path& pdf, const std::vector<Page>& pages) {
        testing::expect_sound_pdf(pdf, pages.size());
        for (std::size_t k = 0; k < pages.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "page " << k + 1 << ", from page " << pages[k].page << " of "
                                              << pages[k].look.filename());
            const Seen& source = seen(pages[k].look, pages[k].page);
            EXPECT_EQ(text_of(pdf, static_cast<int>(k + 1)), source.text);
            EXPECT_EQ(testing::bytes_apart(testing::rendered_page(pdf, static_cast<int>(k + 1), dir.path()), source.pixels),
                      0u);
        }
    }
    // A page's text, without what poppler says of the form's fonts.
    static std::string text_of(const std::filesystem::path& pdf, int page) {
        std::istringstream lines(testing::page_text(pdf, page));
        std::string text, line;
        while (std::getline(lines, line)) {
            if (!line.starts_with("Syntax Error") && !line.starts_with("Syntax Warning")) text += line + "\n";
        }
        return text;
    }
    static Values values(const std::filesystem::path& pdf) { return testing::form_fields(pdf).values; }
    static Values joined(Values a, const Values& b) {
        a.insert(b.begin(), b.end());
        return a;
    }
    PdfJob<PdfJobResult> combine(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        return combine_into_pdf(paths, testing::engine_folder());
    }
};

TEST_F(ViewerFieldsTest, BesideAFormThatDrawsItsOwnTheFieldsLookAsInTheirSource) {
    for (const Case& c : kDrawable) {
        SCOPED_TRACE(c.name);
        const Source form = source(c);
        for (const bool signed_first : {true, false}) {
            SCOPED_TRACE(signed_first ? "signed form first" : "signed form last");
            auto made = combine(signed_first ? std::vector{firmato, form.pdf} : std::vector{form.pdf, firmato});
            ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
            std::vector<Page> pages{{form.look, 1}, {form.look, 2}};
            pages.insert(signed_first ? pages.begin() : pages.end(), Page{firmato, 1});
            expect_pages_as(made->path, pages);
            const auto found = testing::form_fields(made->path);
            EXPECT_EQ(found.values, joined(values(form.pdf), values(firmato)));
            EXPECT_EQ(found.orphan_widgets, 0u);
            // Drawn here: no viewer redraws the signed form's fields.
            EXPECT_FALSE(found.need_appearances);
        }
    }
}

TEST_F(ViewerFieldsTest, ExtractedPagesShowTheFieldsAsTheSourceDoes) {
    std::vector<std::pair<Case, bool>> sources;
    for (const Case& c : kDrawable) sources.emplace_back(c, true);
    // A list box scrolled to its choice, with no drawing yet and no request to
    // draw it, as some generators leave one: viewers draw it anyway.
    sources.emplace_back(Case{"list box", ViewerDrawn::ListBox}, false);
    for (const auto& [c, need_appearances] : sources) {
        SCOPED_TRACE(::testing::Message() << c.name << (need_appearances ? "" : ", no request"));
        const Source form = source(c, need_appearances);
        for (const auto& [list, from] : {std::pair{"1,1", std::vector{1, 1}}, std::pair{"1,2", std::vector{1, 2}},
                                         std::pair{"1-2,2,1", std::vector{1, 2, 2, 1}}}) {
            SCOPED_TRACE(list);
            auto made = extract_pdf_pages(form.pdf.string(), list, testing::engine_folder());
            ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
            // One source: its request stays, and viewers draw the fields as in the source.
            std::vector<Page> pages;
            for (int page : from) pages.push_back({form.pdf, page});
            expect_pages_as(made->path, pages);
            const auto found = testing::form_fields(made->path);
            Values expected = values(form.pdf);
            if (std::string(list) == "1,1") expected.erase("nota");
            EXPECT_EQ(found.values, expected);
            EXPECT_EQ(found.need_appearances, need_appearances);
        }
    }
}

// "salad πʬ" needs a font the form does not have: the viewers keep drawing
// the fields, so the form's pages still show what viewers show in their source.
TEST_F(ViewerFieldsTest, LettersNoStandardFontHoldsAreLeftToViewersToDraw) {
    const Source form = source({"other script", ViewerDrawn::OtherScript});
    for (const bool signed_first : {true, false}) {
        SCOPED_TRACE(signed_first ? "signed form first" : "signed form last");
        auto made = combine(signed_first ? std::vector{firmato, form.pdf} : std::vector{form.pdf, firmato});
        ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
        const int first = signed_first ? 2 : 1;
        testing::expect_sound_pdf(made->path, 3);
        for (int page : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "page " << page);
            EXPECT_EQ(testing::bytes_apart(testing::rendered_page(made->path, first + page - 1, dir.path()),
                                           seen(form.pdf, page).pixels),
                      0u);
        }
        const auto found = testing::form_fields(made->path);
        EXPECT_EQ(found.values, joined(values(form.pdf), values(firmato)));
        EXPECT_TRUE(found.need_appearances);
    }
}

}  // namespace
}  // namespace brivo::pdftools
