// Forms that leave the drawing of their fields to viewers (/NeedAppearances):
// combined with a form that draws its own, or extracted, every page shows its
// fields as its source shows them, pixel for pixel as poppler renders both.
#include "pdftools/combine.h"
#include "pdftools/page_extraction.h"

#include "form_pdfs.h"
#include "pdf_tools_support.h"
#include "common/utf8.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace brivo::pdftools {
namespace {

using testing::ViewerDrawn;
using Values = std::map<std::string, std::string>;

struct Case {
    const char* name;
    ViewerDrawn kind;
};
// The cases whose letters the standard fonts hold: drawn as poppler draws them.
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

// Values in letters their field's font lacks, or shows through a map of its
// own, and what page 1 shows of them: every letter, those no font of the
// machine has as a box (U+FFFD to a reader).
struct LettersCase {
    const char* name;
    ViewerDrawn kind;
    std::vector<std::string> shown;
};
const LettersCase kLetters[] = {
    {"other script", ViewerDrawn::OtherScript, {"salad", "πʬ"}},
    {"pdftk", ViewerDrawn::Pdftk, {"Jürgen", "čárka", "čČćĆđĐ", "мирано", "Đure", "Đakovića", "Москва"}},
    {"differences", ViewerDrawn::Differences, {"Čárka", "šťastný", "Łódź"}},
    {"composite", ViewerDrawn::Composite, {"Ελληνικά", "Հայերեն", "мирано"}},
    {"broken widths", ViewerDrawn::BrokenWidths, {"Ελληνικά", "Հայերեն", "мирано"}},
    {"no ToUnicode", ViewerDrawn::NoToUnicode, {"Ελληνικά", "Հայերեն", "мирано"}},
    {"codes out of range", ViewerDrawn::CodesOutOfRange, {"Ελληνικά", "Հայերեն", "мирано"}},
    {"cjk", ViewerDrawn::Cjk, {"\uFFFD\uFFFD\uFFFD\uFFFD", "123", "abc", "altro"}},
    {"arabic", ViewerDrawn::Arabic, {"abc", "altro"}},
    {"greek and armenian", ViewerDrawn::GreekArmenian, {"Αθήνα", "Երևան", "altro"}},
    {"huge codes", ViewerDrawn::HugeCodes, {}},
};

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A word of `text` holds `word`'s letters in order: poppler drops the letters
// a font lacks from the middle of a word ("Jrgen" for "Jürgen"); or the text
// holds it, blanks aside (a comb's cells are read apart or together).
bool holds_word(const std::string& text, const std::string& word) {
    std::string packed;
    for (char c : text) {
        if (c != ' ' && c != '\n') packed += c;
    }
    if (packed.find(word) != std::string::npos) return true;
    const std::u32string wanted = utf8::decode(word);
    for (const std::string& candidate : words_of(text)) {
        const std::u32string letters = utf8::decode(candidate);
        std::size_t at = 0;
        for (char32_t c : letters) {
            if (at < wanted.size() && c == wanted[at]) ++at;
        }
        if (at == wanted.size()) return true;
    }
    return false;
}

std::vector<std::string> sorted_values(const Values& values) {
    std::vector<std::string> out;
    for (const auto& [name, value] : values) out.push_back(value);
    std::sort(out.begin(), out.end());
    return out;
}

// Beside a signed PDF or a form that draws its own fields, in either order,
// the fields of such a form are drawn, with their own font where it shows the
// letters, else with one that does: the other pages look as their source, the
// form's pages hold every word poppler reads on their source and every letter
// of the values, and no viewer is asked to redraw anything. Alone, the form
// keeps its request, as its source.
TEST_F(ViewerFieldsTest, FieldsInLettersTheirFontLacksAreDrawnBesideAnyOtherSource) {
    testing::FormPdf drawn_values{"Eva", "Franco", "Via Dante 3", "Pisa", "P-2024"};
    drawn_values.need_appearances = false;
    const auto disegnato = dir.write("disegnato.pdf", testing::form_pdf(drawn_values));
    const std::vector<std::pair<std::filesystem::path, int>> others{{firmato, 1}, {disegnato, 3}};
    for (const LettersCase& c : kLetters) {
        SCOPED_TRACE(c.name);
        const Source form = source({c.name, c.kind});
        for (const auto& [other, other_pages] : others) {
            for (const bool form_first : {true, false}) {
                SCOPED_TRACE(::testing::Message() << other.filename() << (form_first ? " after" : " before"));
                auto made = combine(form_first ? std::vector{form.pdf, other} : std::vector{other, form.pdf});
                ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
                testing::expect_sound_pdf(made->path, static_cast<std::size_t>(2 + other_pages));
                const int other_from = form_first ? 3 : 1, form_from = form_first ? 1 : other_pages + 1;
                for (int page = 1; page <= other_pages; ++page) {
                    EXPECT_EQ(testing::bytes_apart(testing::rendered_page(made->path, other_from + page - 1, dir.path()),
                                                   seen(other, page).pixels),
                              0u)
                        << "page " << page << " of " << other.filename();
                }
                for (int page : {1, 2}) {
                    const std::string text = text_of(made->path, form_from + page - 1);
                    std::vector<std::string> words = words_of(seen(form.pdf, page).text);
                    if (page == 1) words.insert(words.end(), c.shown.begin(), c.shown.end());
                    for (const std::string& word : words) {
                        EXPECT_TRUE(holds_word(text, word)) << "page " << page << " lacks " << word << ":\n" << text;
                    }
                }
                // Both forms' values, under names kept apart.
                const auto found = testing::form_fields(made->path);
                std::vector<std::string> both = sorted_values(values(form.pdf));
                for (const std::string& value : sorted_values(values(other))) both.push_back(value);
                std::sort(both.begin(), both.end());
                EXPECT_EQ(sorted_values(found.values), both);
                EXPECT_FALSE(found.need_appearances);
            }
        }
        auto twice = combine({form.pdf, form.pdf});
        ASSERT_TRUE(twice.has_value()) << pdf_error_log_form(twice.error());
        expect_pages_as(twice->path, {{form.pdf, 1}, {form.pdf, 2}, {form.pdf, 1}, {form.pdf, 2}});
        EXPECT_TRUE(testing::form_fields(twice->path).need_appearances);
        auto extracted = extract_pdf_pages(form.pdf.string(), "2,1", testing::engine_folder());
        ASSERT_TRUE(extracted.has_value()) << pdf_error_log_form(extracted.error());
        expect_pages_as(extracted->path, {{form.pdf, 2}, {form.pdf, 1}});
        EXPECT_TRUE(testing::form_fields(extracted->path).need_appearances);
    }
}

// Two forms that each ask viewers to draw their fields are two sources: the
// fields of both are drawn, the flag off.
TEST_F(ViewerFieldsTest, TwoFormsThatAskAreBothDrawn) {
    const Source first = source({"pdftk", ViewerDrawn::Pdftk});
    const Source second = source({"comb", ViewerDrawn::Comb});
    auto made = combine({first.pdf, second.pdf});
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    testing::expect_sound_pdf(made->path, 4);
    // The comb is drawn as poppler draws it.
    EXPECT_EQ(testing::bytes_apart(testing::rendered_page(made->path, 3, dir.path()), seen(second.pdf, 1).pixels), 0u);
    EXPECT_NE(text_of(made->path, 1).find("čČćĆđĐ"), std::string::npos);
    EXPECT_FALSE(testing::form_fields(made->path).need_appearances);
}

// A machine without DejaVu Sans: the field is drawn with its own font, the
// letters that font lacks left out, as poppler draws its source; the other
// source still looks as its own.
TEST_F(ViewerFieldsTest, WithoutTheFallbackFontTheLettersTheFieldsFontHoldsAreDrawn) {
    // A reader of its own: one started with the font at hand may be waiting as a spare.
    const auto engine = dir.path() / "motore senza font";
    std::filesystem::create_directory_symlink(std::filesystem::absolute(testing::engine_folder()), engine);
    const Source form = source({"pdftk", ViewerDrawn::Pdftk});
    ::setenv("BRIVO_TEST_FALLBACK_FONT", (dir.path() / "nessun font.ttf").c_str(), 1);
    auto made = combine_into_pdf({firmato.string(), form.pdf.string()}, engine);
    ::unsetenv("BRIVO_TEST_FALLBACK_FONT");
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    testing::expect_sound_pdf(made->path, 3);
    EXPECT_EQ(testing::bytes_apart(testing::rendered_page(made->path, 1, dir.path()), seen(firmato, 1).pixels), 0u);
    const std::string text = text_of(made->path, 2);
    for (const std::string& word : words_of(seen(form.pdf, 1).text)) EXPECT_TRUE(holds_word(text, word)) << word;
    EXPECT_NE(text.find("Jürgen árka"), std::string::npos) << text;
    EXPECT_FALSE(testing::form_fields(made->path).need_appearances);
}

}  // namespace
}  // namespace brivo::pdftools
