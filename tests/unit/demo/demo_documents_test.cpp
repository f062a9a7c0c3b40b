// The sample documents written by the built engine library into a temporary
// inbox: valid one-page A4 files, read back through the program's own PDF
// reading, their content stream parsed with qpdf; and the failures, each
// leaving the inbox as it should.
#include "demo/demo.h"

#include "common/error.h"
#include "common/fileops.h"
#include "extract/extract.h"
#include "support/temp_dir.h"
#include "unit/extract/engine_folder.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace brivo::demo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The documents' texts are made from a date, so a fixed one gives the same texts on each run.
constexpr Date kMarch15{2026, 3, 15};
constexpr UiLanguage kBoth[] = {UiLanguage::English, UiLanguage::Italian};

// The reference remains good after `bound` goes out of scope because the binding itself is kept
// for the whole process.
const extract::PdfEngine& engine() {
    auto bound = extract::bind_pdfium(testing::engine_folder());
    EXPECT_TRUE(bound.has_value()) << extract::display_extract_error(bound.error());
    return **bound;
}

// Runs a command, answering its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // popen reads standard output only, so standard error is folded into it; otherwise a failed
    // check would show no reason in the test's message.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose gives the wait status, not the bare exit code: 0 is a normal exit with code 0, while
    // on Linux an exit code of 3 reads as 768. Comparing with 0 is therefore sound. The -1 above
    // means the command could not be started.
    return {::pclose(pipe), output};
}

// The quotes keep the shell from splitting paths at their spaces, as in "Da riordinare".
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The text with every run of white space, line ends included, made one space:
// the reader may split a line at a wide gap (the invoice's columns).
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
        // A white space character is dropped at the start or after a space already written, so "a
        // \n  b" becomes "a b". At most one space can then remain at the end, and it is removed
        // after the loop.
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// What a page draws, one entry per text run, from its content stream.
struct TextRun {
    std::string font;  // the base font
    double size = 0;
    double x = 0;
    double y = 0;
    std::string bytes;  // the shown string as stored (WinAnsi)
};

// In a content stream the operands come before their operator, so they are gathered until an
// operator arrives and are then used and dropped. current_ carries over from one run to the next
// as the text state does: a string shown without a new Tf keeps the last font and size. Only Tf,
// Tm and Tj are read, so text placed with Td or shown with TJ would be missed here.
class RunCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit RunCollector(std::map<std::string, std::string> fonts) : fonts_(std::move(fonts)) {}
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tf" && operands_.size() == 2) {
            // The operand is the resource name, such as /F1, with its slash, just as parse()
            // stores the keys. A name not in the map gives an empty font, which fails the
            // comparison in the test.
            current_.font = fonts_[operands_[0].getName()];
            current_.size = operands_[1].getNumericValue();
        } else if (op == "Tm" && operands_.size() == 6) {
            // A text matrix has six numbers, and the last two are the offsets across and up the
            // page, in points when no other transform applies.
            current_.x = operands_[4].getNumericValue();
            current_.y = operands_[5].getNumericValue();
        } else if (op == "Tj" && operands_.size() == 1) {
            current_.bytes = operands_[0].getStringValue();
            runs.push_back(current_);
        }
        // Cleared after the operators that are not read too. Operands left over from one of them
        // would spoil the counts tested above, and the next Tf or Tj would be skipped.
        operands_.clear();
    }
    void handleEOF() override {}

    std::vector<TextRun> runs;

private:
    std::map<std::string, std::string> fonts_;
    std::vector<QPDFObjectHandle> operands_;
    TextRun current_;
};

struct ParsedPage {
    int pages = 0;
    double width = 0;
    double height = 0;
    std::vector<TextRun> runs;
    std::vector<std::string> encodings;
};

// Reads only the first page; `pages` tells the tests whether there were more. A file that is not a
// PDF makes processFile throw, which fails the test that called it.
ParsedPage parse(const fs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    ParsedPage parsed;
    const auto pages = pdf.getAllPages();
    parsed.pages = static_cast<int>(pages.size());
    if (pages.empty()) return parsed;
    QPDFObjectHandle page = pages[0];
    auto box = page.getKey("/MediaBox").getArrayAsVector();
    // The box holds its lower left and then its upper right corner, so the third and fourth
    // numbers are the width and height as long as the box starts at 0, 0.
    parsed.width = box.at(2).getNumericValue();
    parsed.height = box.at(3).getNumericValue();
    std::map<std::string, std::string> fonts;
    QPDFObjectHandle font_resources = page.getKey("/Resources").getKey("/Font");
    for (const std::string& key : font_resources.getKeys()) {
        QPDFObjectHandle font = font_resources.getKey(key);
        // getName keeps the leading slash, so "/Helvetica" is cut to "Helvetica". The encodings
        // keep theirs, and the test compares them with the slash included.
        fonts[key] = font.getKey("/BaseFont").getName().substr(1);
        parsed.encodings.push_back(font.getKey("/Encoding").getName());
    }
    RunCollector collector(fonts);
    QPDFObjectHandle::parseContentStream(page.getKey("/Contents"), &collector);
    parsed.runs = collector.runs;
    return parsed;
}

class DemoDocuments : public ::testing::Test {
protected:
    TempDir dir;
    // Only a path: nothing is created, so each test decides whether a folder, a file or nothing
    // stands there. `dir` must be declared first, as this is built from it.
    fs::path inbox = dir / "Documents" / "To tidy up";
};

TEST_F(DemoDocuments, SevenValidA4PagesThatReadBackLineByLine) {
    for (UiLanguage language : kBoth) {
        const fs::path folder = demo_inbox_path(dir.path() / language_code(language), language);
        EXPECT_EQ(folder.filename(), language == UiLanguage::Italian ? "Da riordinare" : "To tidy up");
        auto written = create_demo_documents(folder, language, kMarch15, testing::engine_folder());
        ASSERT_TRUE(written.has_value()) << written.error();
        const auto documents = demo_document_texts(language, kMarch15);
        // Stops the test here if the count is wrong, because the loop below indexes both lists up
        // to 6.
        ASSERT_EQ(written->size(), 7u);
        for (std::size_t k = 0; k < 7; ++k) {
            const fs::path& path = (*written)[k];
            EXPECT_EQ(path, folder / documents[k].file_name);
            // Needs the qpdf program on the path. It exits with a code other than 0 for warnings
            // as well as for errors, so a merely repaired file fails too.
            const auto [status, checked] = run("qpdf --check " + quoted(path));
            EXPECT_EQ(status, 0) << checked;
            EXPECT_NE(checked.find("No syntax or stream encoding errors found"), std::string::npos) << checked;

            const ParsedPage page = parse(path);
            EXPECT_EQ(page.pages, 1);
            // A4 is 210 by 297 mm, and at 72 points to 25.4 mm that gives 595.28 by 841.89.
            EXPECT_NEAR(page.width, 595.28, 0.01);
            EXPECT_NEAR(page.height, 841.89, 0.01);
            for (const std::string& encoding : page.encodings) EXPECT_EQ(encoding, "/WinAnsiEncoding");

            // The page's reading order: the title, the lines that are not empty, then the footnote
            // in the document's language. Empty lines leave no text to read back.
            std::vector<std::string> expected{documents[k].title};
            for (const std::string& line : documents[k].lines) {
                if (!line.empty()) expected.push_back(line);
            }
            expected.push_back(language == UiLanguage::Italian
                                   ? "Documento di esempio della modalità demo di Brivo: nomi, indirizzi e "
                                     "importi sono inventati."
                                   : "Sample document from Brivo demo mode: names, addresses and amounts are made up.");
            auto read = extract::extract_text(path, 100000, 10, testing::engine_folder());
            ASSERT_TRUE(read.has_value()) << extract::display_extract_error(read.error());
            std::string joined;
            for (const std::string& line : expected) joined += line + "\n";
            // Both sides are squeezed, so line breaks and column gaps do not count here, while
            // every word and its order does.
            EXPECT_EQ(squeezed(read->text), squeezed(joined)) << path;
        }
    }
}

TEST_F(DemoDocuments, EachRunHasItsFontSizeAndPlaceAndCourierOnlyForTheTable) {
    for (UiLanguage language : kBoth) {
        const fs::path folder = dir / language_code(language);
        auto written = create_demo_documents(folder, language, kMarch15, testing::engine_folder());
        ASSERT_TRUE(written.has_value()) << written.error();
        const auto documents = demo_document_texts(language, kMarch15);
        for (std::size_t k = 0; k < 7; ++k) {
            const ParsedPage page = parse((*written)[k]);
            const DemoDocument& document = documents[k];
            std::size_t drawn_lines = 0;
            for (const std::string& line : document.lines) drawn_lines += line.empty() ? 0 : 1;
            // The two extra runs are the title and the footnote. The exact count also keeps the
            // indexing below within bounds.
            ASSERT_EQ(page.runs.size(), drawn_lines + 2) << document.file_name;

            const TextRun& title = page.runs.front();
            EXPECT_EQ(title.font, "Helvetica-Bold");
            EXPECT_DOUBLE_EQ(title.size, 17);
            EXPECT_DOUBLE_EQ(title.x, 56);
            EXPECT_DOUBLE_EQ(title.y, 770);

            int courier = 0;
            // Two counters, because empty lines have a place but no run: `n` counts all lines,
            // `run` only the drawn ones, starting after the title at 0.
            std::size_t run = 1;
            for (std::size_t n = 0; n < document.lines.size(); ++n) {
                if (document.lines[n].empty()) continue;  // takes its place, draws nothing
                const TextRun& drawn = page.runs[run++];
                // Four spaces in a row mark a line as part of a table, which needs a fixed-width
                // font for its columns to line up.
                const bool table = document.lines[n].find("    ") != std::string::npos;
                EXPECT_EQ(drawn.font, table ? "Courier" : "Helvetica") << document.lines[n];
                courier += drawn.font == "Courier";
                EXPECT_DOUBLE_EQ(drawn.size, 10.5);
                EXPECT_DOUBLE_EQ(drawn.x, 56);
                // Lines are 18 points apart and empty ones count. With an empty second line, the
                // third sits at 735 - 36 = 699 although it is only the second one drawn.
                EXPECT_DOUBLE_EQ(drawn.y, 735 - 18.0 * static_cast<double>(n)) << document.lines[n];
            }
            // Only the first document has a table, of four lines. Without this count, a text that
            // had lost its wide gaps would pass as plain Helvetica.
            EXPECT_EQ(courier, k == 0 ? 4 : 0) << document.file_name;

            const TextRun& footnote = page.runs.back();
            EXPECT_EQ(footnote.font, "Helvetica");
            EXPECT_DOUBLE_EQ(footnote.size, 8);
            EXPECT_DOUBLE_EQ(footnote.x, 56);
            EXPECT_DOUBLE_EQ(footnote.y, 48);
        }
    }
    // WinAnsi bytes as stored: the euro sign is 0x80, "à" 0xE0, and the
    // parentheses of "(2 notti)" are text, not string delimiters.
    const ParsedPage hotel = parse(dir / "it" / "prenotazione_hotel_lago.pdf");
    EXPECT_NE(hotel.runs[3].bytes.find(" (2 notti)"), std::string::npos) << hotel.runs[3].bytes;
    const ParsedPage invoice = parse(dir / "en" / "invoice_0187.pdf");
    // The literal is split after \x80 because a hex escape takes in every hex digit that follows,
    // and the 1 of the amount would become part of it. The comparison runs to the end of the
    // string, so nothing may follow the amount.
    EXPECT_EQ(invoice.runs[7].bytes.substr(50), "\x80" "1,045.50");
    EXPECT_NE(invoice.runs.back().bytes.find("demo mode"), std::string::npos);
    const ParsedPage school = parse(dir / "it" / "circolare_gita.pdf");
    EXPECT_NE(school.runs[3].bytes.find("terr\xe0 il"), std::string::npos);
}

TEST_F(DemoDocuments, AnOlderFileOfTheSameNameIsReplaced) {
    // The old content is not a PDF, so if it were still there the parse below would throw.
    const fs::path target = dir.write("Documents/To tidy up/invoice_0187.pdf", "not a pdf, and longer than nothing");
    auto written = create_demo_documents(inbox, UiLanguage::English, kMarch15, testing::engine_folder());
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(parse(target).pages, 1);
}

TEST_F(DemoDocuments, AnInboxThatCannotBeMadeIsNamedAndNothingIsWritten) {
    // A plain file stands where the folder should be, so the folder cannot be created.
    dir.write("Documents/To tidy up", "a file in the inbox's place");
    auto written = create_demo_documents(inbox, UiLanguage::English, kMarch15, testing::engine_folder());
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with(inbox.string() + ": ")) << written.error();
    // The two characters are the ": " after the path, so this asks for a reason behind it without
    // fixing the system's wording.
    EXPECT_GT(written.error().size(), inbox.string().size() + 2);
    EXPECT_EQ(testing::read_all(inbox), "a file in the inbox's place");
}

TEST_F(DemoDocuments, ACharacterOutsideWinAnsiIsNamedAndNoFileIsLeft) {
    // render_demo_pdf is called directly here, not through create_demo_documents, so the test
    // makes the folder itself.
    fs::create_directories(inbox);
    // The euro sign does exist in WinAnsi, as 0x80, so the emoji is the one character that can
    // cause the refusal.
    const DemoDocument document{"menu.pdf", "Pizzeria", {"Margherita 🍕 8,00 €"}};
    auto written = render_demo_pdf(engine(), inbox, document, UiLanguage::Italian);
    ASSERT_FALSE(written.has_value());
    const std::string prefix = (inbox / "menu.pdf").string() + ": ";
    EXPECT_TRUE(written.error().starts_with(prefix)) << written.error();
    // The message gives the whole code point, not one of its four UTF-8 bytes or a surrogate half,
    // and the character itself as well.
    EXPECT_NE(written.error().find("U+1F355"), std::string::npos) << written.error();
    EXPECT_NE(written.error().find("🍕"), std::string::npos) << written.error();
    EXPECT_FALSE(fs::exists(inbox / "menu.pdf"));
}

TEST_F(DemoDocuments, AFailedSaveStopsAtItsDocumentAndLeavesNoPartOfIt) {
    const auto documents = demo_document_texts(UiLanguage::English, kMarch15);
    const fs::path fourth = inbox / documents[3].file_name;
    fileops::Faults faults;
    // The fault is tied to the fourth document's path, so the writes of the first three go
    // through, and the fourth meets a full disk.
    faults.fail_calls.push_back(
        fileops::FailCall{.op = fileops::Op::Write, .nth = 1, .error = ENOSPC, .under = fourth, .after_bytes = 100});
    fileops::ScopedFaults guard(faults);
    auto written = create_demo_documents(inbox, UiLanguage::English, kMarch15, testing::engine_folder());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), fmt::format("{}: {}", fourth.string(), IoError::from_errno(ENOSPC).text()));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(parse(inbox / documents[k].file_name).pages, 1) << documents[k].file_name;
    }
    // Index 3 is the document that failed, whose file must be gone; 4 to 6 come after it and must
    // not have been started.
    for (std::size_t k = 3; k < 7; ++k) EXPECT_FALSE(fs::exists(inbox / documents[k].file_name)) << k;
}

// Without the engine library nothing is written and the answer is the loading
// error. The binding is process-wide and kept once made, so this runs in a
// fresh copy of the test program (a death test in the thread-safe style
// starts one) where nothing has bound the engine yet.
void start_without_an_engine() {
    TempDir dir;
    const fs::path inbox = dir / "Documents" / "To tidy up";
    auto written = create_demo_documents(inbox, UiLanguage::English, kMarch15, dir / "no-engine");
    int code = 0;
    // The text ends at the colon because what follows is the loader's own reason, which differs
    // between systems. The sentence is Italian even though the documents asked for are English.
    const std::string expected =
        "errore pdfium: impossibile caricare pdfium da " + (dir / "no-engine" / "libbrivo-pdf.so").string() + ": ";
    if (written.has_value()) {
        std::fprintf(stderr, "documents written without an engine\n");
        code = 1;
    } else if (!written.error().starts_with(expected)) {
        std::fprintf(stderr, "unexpected answer: %s\n", written.error().c_str());
        // Each exit code stands for one failed check, so the parent's report tells which one it
        // was even without the printed line.
        code = 2;
    } else if (!fs::is_directory(inbox) || !fs::is_empty(inbox)) {
        // The inbox is expected to exist and be empty: the folder is made even though the engine
        // then fails to load.
        std::fprintf(stderr, "the inbox is not an empty folder\n");
        code = 3;
    }
    std::error_code ignored;
    // _Exit runs no destructors, so TempDir would leave its folder behind. The error code overload
    // keeps a failed removal from throwing and changing the result.
    fs::remove_all(dir.path(), ignored);
    std::_Exit(code);
}

TEST(DemoDocumentsWithoutEngine, NoFileAndTheEnginesLoadingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches any output, so the exit code alone decides: 0 is reached only if
    // all three checks passed.
    EXPECT_EXIT(start_without_an_engine(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brivo::demo
