// Reading the model's classification answer: the envelope (prose, fences, the
// file object's two shapes), the category words, and every field's rule, each as
// a table of written answers and what a user of the description sees.
#include "llm/classify.h"

#include "common/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brivo::llm {
namespace {

using nlohmann::json;

// A well-formed answer around one file object.
std::string answer_with(const json& file, const json& category = "fatture", const json& folder = "Bollette") {
    return json{{"categoria", category}, {"nome_cartella", folder}, {"file", json::array({file})}}.dump();
}

// Uses one fixed file name. A failed parse is reported with EXPECT and yields an empty
// Classification, so the remaining rows of a table still run.
organizer::Classification parsed(const std::string& answer) {
    auto result = parse_classification(answer, "scan 01.pdf");
    EXPECT_TRUE(result.has_value()) << answer << ": " << (result ? "" : result.error().detail);
    return result ? *result : organizer::Classification{};
}

TEST(ParseClassificationTest, ReadsAFullAnswer) {
    const json file = {{"originale", "altro.pdf"},       {"nuovo_nome", "  Bolletta   luce  marzo "},
                       {"tipo", " Bolletta "},          {"data_documento", "15/03/2024"},
                       {"mittente", "ENEL ENERGIA S.P.A."}, {"riassunto", "Bolletta\tdella luce\n di marzo"},
                       {"parole_chiave", {"Luce, Gas", "luce", "bolletta;enel"}},
                       {"scadenze", {{{"data", "2024-04-10"}, {"descrizione", " pagare  entro "}}}},
                       {"importo", "1.234,50 €"}};
    // Prose and a fence surround the object and both must be skipped. The "altro.pdf" in the
    // answer loses to the file name given by the caller.
    const organizer::Classification c = parsed("Ecco:\n```json\n" + answer_with(file, " Fattura ", "  Casa   e bollette ") + "\n```");
    EXPECT_EQ(c.category, settings::Category::Fatture);
    EXPECT_EQ(c.folder_proposal, "Casa e bollette");
    EXPECT_EQ(c.analysis.originale, "scan 01.pdf");
    EXPECT_EQ(c.analysis.nuovo_nome, "Bolletta luce marzo");
    EXPECT_EQ(c.analysis.tipo, "bolletta");
    EXPECT_EQ(c.analysis.data_documento, "2024-03-15");
    EXPECT_EQ(c.analysis.mittente, "Enel Energia");
    EXPECT_EQ(c.analysis.riassunto, "Bolletta della luce di marzo");
    // Entries are split at commas and semicolons, lowered and kept once: "Luce, Gas" gives luce
    // and gas, the second "luce" is dropped, and "bolletta;enel" adds two more.
    EXPECT_EQ(c.analysis.parole_chiave, (std::vector<std::string>{"luce", "gas", "bolletta", "enel"}));
    EXPECT_EQ(c.analysis.scadenze, (std::vector<organizer::Deadline>{{"2024-04-10", "pagare entro"}}));
    EXPECT_EQ(c.analysis.importo_centesimi, 123450);
}

TEST(ParseClassificationTest, EnvelopeErrorsAreJsonKind) {
    struct Case {
        std::string answer;
        std::string detail;  // empty: the JSON reader's own message
    };
    // The first two rows fail in the JSON reader, the next two are valid JSON but no object, and
    // the last four lack a file object: an empty list, a list holding a number, a plain string,
    // and no key at all.
    const Case cases[] = {
        {"non so", ""},
        {"{\"categoria\": ", ""},
        {"[1, 2]", "la risposta non è un oggetto"},
        {"\"testo\"", "la risposta non è un oggetto"},
        {R"({"categoria":"lavoro","file":[]})", "manca l'analisi del file"},
        {R"({"categoria":"lavoro","file":[3]})", "manca l'analisi del file"},
        {R"({"categoria":"lavoro","file":"x"})", "manca l'analisi del file"},
        {R"({"categoria":"lavoro"})", "manca l'analisi del file"},
    };
    for (const Case& c : cases) {
        auto result = parse_classification(c.answer, "a.pdf");
        ASSERT_FALSE(result.has_value()) << c.answer;
        EXPECT_EQ(result.error().kind, LlmErrorKind::Json) << c.answer;
        // The reader's wording belongs to the JSON library, so for those rows it only has to be
        // non-empty.
        if (!c.detail.empty()) EXPECT_EQ(result.error().detail, c.detail) << c.answer;
        else EXPECT_FALSE(result.error().detail.empty()) << c.answer;
    }
}

TEST(ParseClassificationTest, BareFileObjectAndWrongTypesReadAsMissing) {
    // A field of the wrong type is dropped by itself and does not fail the answer. The number
    // 20240315 is not taken for a date, nor the string "luce" for a list of keywords, and the
    // category falls back to Altro.
    const organizer::Classification c = parsed(
        R"({"categoria": 3, "nome_cartella": ["x"], "file": {"nuovo_nome": 5, "tipo": "N/A", "riassunto": null,
            "data_documento": 20240315, "mittente": "-", "parole_chiave": "luce", "scadenze": {}, "importo": true}})");
    EXPECT_EQ(c.category, settings::Category::Altro);
    EXPECT_EQ(c.folder_proposal, "");
    organizer::DocAnalysis expected;
    expected.originale = "scan 01.pdf";
    EXPECT_EQ(c.analysis, expected);
}

TEST(ParseClassificationTest, CategoryWords) {
    // Italian and English words are both accepted, whatever the UI language, with case and outer
    // blanks ignored. An unknown word such as "bills" and a null give Altro and no error.
    const std::pair<json, settings::Category> cases[] = {
        {"lavoro", settings::Category::Lavoro},   {"Work", settings::Category::Lavoro},        {"viaggi", settings::Category::Viaggio},
        {"TRAVEL", settings::Category::Viaggio},  {"scuola", settings::Category::Scuola},      {"school", settings::Category::Scuola},
        {"Fattura", settings::Category::Fatture}, {"Invoices", settings::Category::Fatture},   {"invoice", settings::Category::Fatture},
        {" personale ", settings::Category::Personale}, {"personal", settings::Category::Personale}, {"bills", settings::Category::Altro},
        {"altro", settings::Category::Altro},     {nullptr, settings::Category::Altro},
    };
    for (const auto& [word, category] : cases)
        EXPECT_EQ(parsed(answer_with(json::object(), word)).category, category) << word.dump();
}

TEST(ParseClassificationTest, SenderRules) {
    // The company form goes together with the comma or dash before it, and a sender that is
    // nothing else, like "SRL", is none. In "ACME SRL," the comma behind the form keeps the form
    // in place, though the comma itself goes. In these rows capitals are lowered after the first
    // letter in words longer than three letters, such as ENEL and AIRWAYS, while IBM and ITA stay;
    // "Comune di Milano" is left as written.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {"N/A", std::nullopt},
        {"sconosciuto", std::nullopt},
        {"Non Indicato", std::nullopt},
        {"Enel Energia S.p.A.", "Enel Energia"},
        {"ACME, SRL", "Acme"},
        {"ACME SRL,", "Acme SRL"},
        {"IBM", "IBM"},
        {"ENEL ENERGIA S.P.A.", "Enel Energia"},
        {"ITA AIRWAYS", "ITA Airways"},
        {"Comune di Milano", "Comune di Milano"},
        {"SRL", std::nullopt},
        {"Rossi -spa", "Rossi"},
        {"Bianchi & Figli -", "Bianchi & Figli"},
        {42, std::nullopt},
    };
    for (const auto& [sender, expected] : cases)
        EXPECT_EQ(read_sender(sender), expected) << sender.dump();
}

TEST(ParseClassificationTest, Keywords) {
    // The limit of eight counts words after splitting, not entries: in the second row a to d and e
    // to h fill it, the 7 is skipped, and i and j are dropped. A bare string is no list and gives
    // nothing.
    const std::pair<json, std::vector<std::string>> cases[] = {
        {{"Luce, Gas", "luce", "bolletta;enel"}, {"luce", "gas", "bolletta", "enel"}},
        {{"a,b,c,d", 7, "e;f;g;h;i", "j"}, {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {{" ,; ", "  Doppio   Spazio "}, {"doppio spazio"}},
        {"luce", {}},
    };
    for (const auto& [keywords, expected] : cases)
        EXPECT_EQ(parsed(answer_with({{"parole_chiave", keywords}})).analysis.parole_chiave, expected) << keywords.dump();
}

TEST(ParseClassificationTest, Dates) {
    // The year may come first or last; when it is last the day leads, so 03/04/2024 is 3 April.
    // 1900-02-29 fails because 1900 was no leap year, while 2000 was. The year 2100 is still in
    // range and 1899 is not.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"15/03/2024", "2024-03-15"}, {"2024.3.15", "2024-03-15"}, {"03/04/2024", "2024-04-03"},
        {" 2024-03-15 ", "2024-03-15"}, {"31/02/2024", std::nullopt}, {"29/02/2024", "2024-02-29"},
        {"2023-02-29", std::nullopt}, {"1899-12-31", std::nullopt}, {"2100-12-31", "2100-12-31"},
        {"2000-02-29", "2000-02-29"}, {"1900-02-29", std::nullopt}, {"2024-13-01", std::nullopt},
        {"15-03-24", std::nullopt},   {"2024/03", std::nullopt},    {"2024-03-15-1", std::nullopt},
        {"2024--15", std::nullopt},   {"2024-0x-15", std::nullopt}, {"marzo 2024", std::nullopt},
        {"2024-03-00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_iso_date(text), expected) << text;
}

TEST(ParseClassificationTest, DeadlinesInBothLanguages) {
    // Two usable entries here and ten from the loop make twelve. The bad date and the 5 do not
    // count towards the limit of ten: if they did, the list would end at 8 January instead of the
    // 10th.
    json deadlines = json::array({{{"data", "2024-01-01"}}, {{"data", "bad"}}, 5, {{"data", "2024-01-02"}, {"descrizione", ""}}});
    for (int day = 3; day <= 12; ++day) deadlines.push_back({{"data", fmt::format("2024-01-{:02}", day)}, {"descrizione", "x"}});
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        ScopedUiLanguage scoped(language);
        const auto read = parsed(answer_with({{"scadenze", deadlines}})).analysis.scadenze;
        const std::string fallback = language == UiLanguage::Italian ? "Scadenza" : "Deadline";
        ASSERT_EQ(read.size(), 10u);  // the 11th valid deadline is dropped
        EXPECT_EQ(read[0], (organizer::Deadline{"2024-01-01", fallback}));
        EXPECT_EQ(read[1], (organizer::Deadline{"2024-01-02", fallback}));
        EXPECT_EQ(read[9], (organizer::Deadline{"2024-01-10", "x"}));
    }
}

TEST(ParseClassificationTest, Amounts) {
    // With both marks present, the last one is the decimal mark. A lone dot before three digits
    // groups thousands, so "1.234" is 1,234 euro, but a lone comma there is refused. The ceiling
    // is 1,000,000.00 inclusive, which rules out "1.234.567" by its size. Zero and negative
    // amounts are none, and so is what rounds to zero: 0.004 is 0.4 cents and gives 0, while 0.005
    // is half a cent and becomes 1.
    const std::pair<json, std::optional<std::int64_t>> cases[] = {
        {"1.234,50 €", 123450}, {"EUR 1,234.50", 123450}, {"1.234", 123400},  {"12.50", 1250},
        {"1,234", std::nullopt}, {"0,50", 50},             {",50", std::nullopt}, {"12,5", 1250},
        {"12,", 1200},          {"€ 99", 9900},           {"99 euro", 9900},    {"euro\u00a0 1\u202f000,00", 100000},
        {"1.000.000,00", 100000000}, {"1.000.000,01", std::nullopt}, {"1.234.567", std::nullopt},
        {"1,234,567.5", std::nullopt}, {"12,34,5", std::nullopt}, {"1234,567.00", std::nullopt},
        {"1.23,45", std::nullopt}, {"12a", std::nullopt},   {"", std::nullopt},  {"€", std::nullopt},
        {"0", std::nullopt},    {"99999999999999999999", std::nullopt}, {"1.234,5.6", std::nullopt},
        {1234.5, 123450},       {0.004, std::nullopt},    {1000000, 100000000}, {1000000.01, std::nullopt},
        {0, std::nullopt},      {-5, std::nullopt},       {0.005, 1},          {nullptr, std::nullopt},
    };
    for (const auto& [amount, expected] : cases) EXPECT_EQ(read_amount(amount), expected) << amount.dump();
}

TEST(ParseClassificationTest, TextFields) {
    const organizer::Classification c = parsed(answer_with(
        {{"tipo", "  FATTURA  Elettrica "}, {"riassunto", std::string(239, 'a') + " bcd"}, {"nuovo_nome", "\u00a0"}}));
    EXPECT_EQ(c.analysis.tipo, "fattura elettrica");
    EXPECT_EQ(c.analysis.riassunto, std::string(239, 'a'));  // cut to 240, the trailing blank removed
    EXPECT_EQ(c.analysis.nuovo_nome, "");
    const std::string accented(300, 'x');
    // The limit counts characters, not bytes: "è" and 239 letters are 240 characters in 241 bytes.
    EXPECT_EQ(parsed(answer_with({{"riassunto", "è" + accented}})).analysis.riassunto, "è" + accented.substr(0, 239));
    for (const char* placeholder : {"-", "nd", "n/a", "N/D", "null", "None", "nessuno", "unknown", "sconosciuto",
                                    "non indicato", "not specified", "NON SPECIFICATO"})
        EXPECT_EQ(clean_optional_text(placeholder), std::nullopt) << placeholder;
    // Letter case is kept here, so the lower case seen in tipo is that field's own rule.
    EXPECT_EQ(clean_optional_text(" Bolletta  Luce "), "Bolletta Luce");
    EXPECT_EQ(collapse_spaces(" \t\u3000 "), "");
}

}  // namespace
}  // namespace brivo::llm
