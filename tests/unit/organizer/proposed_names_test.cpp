/*
 * Turns a document's analysis and its dropped file name into the name to save it under, and checks
 * the result against fixed strings. The main path is date, type and sender joined with
 * underscores; when those cannot be used the model's own name is tried, then the dropped stem,
 * then a default word. A second function builds the name of a document that needs checking from
 * the dropped name alone. The default word and the prefix follow the folder language, so tests
 * that reach them set it first. No file is read or written.
 */
#include "organizer/proposed_names.h"

#include "organizer/folder_language.h"
#include "organizer/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivo::organizer {
namespace {

using Text = std::optional<std::string>;

// Fills only the four fields that the naming tests vary and leaves the rest at their defaults. An
// empty new_name stands for a model that offered no name.
DocAnalysis described(Text date, Text type, Text sender, std::string new_name = {}) {
    DocAnalysis analysis;
    analysis.data_documento = std::move(date);
    analysis.tipo = std::move(type);
    analysis.mittente = std::move(sender);
    analysis.nuovo_nome = std::move(new_name);
    return analysis;
}

// The expected name is also printed when a row fails, which tells the rows apart.
struct ProposedCase {
    DocAnalysis analysis;
    std::string dropped;
    std::string expected;
};

class ProposedFileName : public ::testing::Test {
protected:
    // Held for the whole test, since the fallback word changes with the language.
    ScopedFolderLanguage italian_{UiLanguage::Italian};
};

TEST_F(ProposedFileName, BuildsDateTypeAndSender) {
    const ProposedCase cases[] = {
        {described("2024-03-15", "Bolletta Luce", "Acme Energia"), "scan001.PDF",
         "2024-03-15_bolletta-luce_Acme-Energia.pdf"},
        {described("2024-03-15", "Ricevuta", std::nullopt), "x.pdf", "2024-03-15_ricevuta.pdf"},
        {described("2024-03-15", std::nullopt, "Comune di Milano"), "x.pdf", "2024-03-15_Comune-di-Milano.pdf"},
        {described(" 2024-03-15 ", "Ricevuta", std::nullopt), "x.pdf", "2024-03-15_ricevuta.pdf"},
        {described("2000-02-29", "Ricevuta", std::nullopt), "x.pdf", "2000-02-29_ricevuta.pdf"},
        {described("2024-02-29", "Ricevuta", std::nullopt), "x.pdf", "2024-02-29_ricevuta.pdf"},
        {described("2024-03-15", "Fattura/Nota: credito", "Acme\tS.p.A."), "x.pdf",
         "2024-03-15_fattura-nota-credito_Acme-S.p.A.pdf"},
        {described("2024-03-15", "İMU", std::nullopt), "x.pdf", "2024-03-15_i\u0307mu.pdf"},
        {described("2024-03-15", "Ricevuta", std::nullopt), "noext", "2024-03-15_ricevuta"},
        {described("2024-03-15", "Ricevuta", std::nullopt), "x.Tar.GZ", "2024-03-15_ricevuta.gz"},
    };
    for (const ProposedCase& c : cases) {
        EXPECT_EQ(proposed_file_name(c.analysis, c.dropped), c.expected) << c.expected;
    }
}

TEST_F(ProposedFileName, UnusableDateFallsBackToTheModelsName) {
    // Type and sender are good in each row, so the date alone causes the fallback. 2024-3-15 lacks
    // its zero padding, 2100-02-29 does not exist because 2100 is no leap year, and 1899 and 2101
    // are outside the accepted years.
    for (const char* date : {"2024-02-30", "2024-3-15", "2024-13-01", "1899-12-31", "2100-02-29", "2101-01-01",
                             "2024-00-10", "2024-01-00", "15/03/2024", "2024-03-1x", ""}) {
        EXPECT_EQ(proposed_file_name(described(date, "Ricevuta", "Acme", "Nome del modello"), "x.pdf"),
                  "Nome del modello.pdf")
            << date;
    }
}

TEST_F(ProposedFileName, UsesTheModelsNameWithoutItsDocumentExtension) {
    const ProposedCase cases[] = {
        {described("2024-03-15", std::nullopt, std::nullopt, "Nota spese.docx"), "IMG_001.pdf", "Nota spese.pdf"},
        {described(std::nullopt, "Ricevuta", std::nullopt, "Nota spese.docx"), "IMG_001.pdf", "Nota spese.pdf"},
        {described(std::nullopt, std::nullopt, std::nullopt, "ricevuta acme.jpg"), "x.pdf",
         "ricevuta acme.jpg.pdf"},
        {described(std::nullopt, std::nullopt, std::nullopt, "  Fattura.PDF "), "x.pdf", "Fattura.pdf"},
        {described(std::nullopt, std::nullopt, std::nullopt, "appunti.MD"), "x.txt", "appunti.txt"},
        {described(std::nullopt, std::nullopt, std::nullopt, "a/b: c.txt"), "x.txt", "a b c.txt"},
        {described("2024-03-15", "  ", "???"), "x.pdf", "x.pdf"},
    };
    for (const ProposedCase& c : cases) {
        EXPECT_EQ(proposed_file_name(c.analysis, c.dropped), c.expected) << c.expected;
    }
}

TEST_F(ProposedFileName, FallsBackToTheDroppedStemThenTheDefault) {
    const DocAnalysis nothing = described(std::nullopt, std::nullopt, std::nullopt, "");
    EXPECT_EQ(proposed_file_name(nothing, "scan001.PDF"), "scan001.pdf");
    EXPECT_EQ(proposed_file_name(nothing, "???.pdf"), "Documento.pdf");
    EXPECT_EQ(proposed_file_name(described(std::nullopt, std::nullopt, std::nullopt, "..."), ".pdf"), "pdf");
    // Takes over from the fixture's Italian for the rest of the test.
    ScopedFolderLanguage english(UiLanguage::English);
    EXPECT_EQ(proposed_file_name(nothing, "???.pdf"), "Document.pdf");
}

TEST(ToCheckFileName, PrefixesTheCleanedDroppedName) {
    {
        // The dropped name is cleaned before the prefix goes on, so CON, a reserved device name on
        // Windows, gets its own underscore and two appear in a row. The extension is cleaned too:
        // p-d-f becomes pdf.
        ScopedFolderLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(to_check_file_name("Scansione 12.PDF"), "da_verificare_Scansione 12.pdf");
        EXPECT_EQ(to_check_file_name("noext"), "da_verificare_noext");
        EXPECT_EQ(to_check_file_name("???.pdf"), "da_verificare_Documento.pdf");
        EXPECT_EQ(to_check_file_name("a:b.p-d-f"), "da_verificare_a b.pdf");
        EXPECT_EQ(to_check_file_name("CON.pdf"), "da_verificare__CON.pdf");
    }
    ScopedFolderLanguage english(UiLanguage::English);
    EXPECT_EQ(to_check_file_name("???.pdf"), "to_check_Document.pdf");
    EXPECT_EQ(to_check_file_name("Scan.pdf"), "to_check_Scan.pdf");
}

TEST(NamePart, CleansAndJoinsWordsWithHyphens) {
    // The flag asks for lowercase. Absent text and text with nothing usable both give an empty
    // string.
    EXPECT_EQ(name_part(std::nullopt, true), "");
    EXPECT_EQ(name_part("Bolletta  Luce", true), "bolletta-luce");
    EXPECT_EQ(name_part("Acme Energia", false), "Acme-Energia");
    EXPECT_EQ(name_part(" ?? ", false), "");
    EXPECT_EQ(name_part("Straße Süd", true), "straße-süd");
}

// Names that fit their character limits but not Linux's 255 bytes.
TEST_F(ProposedFileName, LongMultiByteNamesKeepTheirExtensionWithinTheByteBudget) {
    // One hundred characters of three bytes each make 300 bytes.
    const std::string cjk = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\u6587";
        return s;
    }();
    const std::string proposed = proposed_file_name(described("2024-03-15", cjk, std::nullopt), "x.pdf");
    EXPECT_LE(proposed.size(), CLEAN_NAME_MAX_BYTES);
    EXPECT_TRUE(proposed.starts_with("2024-03-15_\u6587")) << proposed;
    EXPECT_TRUE(proposed.ends_with("\u6587.pdf")) << proposed;

    const std::string to_check = to_check_file_name(cjk + ".pdf");
    EXPECT_LE(to_check.size(), CLEAN_NAME_MAX_BYTES);
    // The prefix takes 14 bytes, 73 whole characters take 219 and the extension 4, 237 in all. The
    // stem is what gets cut, and between characters, so the name stays valid UTF-8.
    EXPECT_EQ(to_check.size(), std::string("da_verificare_").size() + 3 * 73 + 4) << to_check;
    EXPECT_TRUE(to_check.ends_with("\u6587.pdf")) << to_check;
}

}  // namespace
}  // namespace brivo::organizer
