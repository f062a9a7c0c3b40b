// Search words and FTS texts: the period filter's month, year, stop and noise
// words; the stemmer; quoted terms; the AND and OR texts; the "parole" request
// and the reading of its answer.
#include "organizer/folder_language.h"
#include "search/keywords.h"

#include "common/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::search {
namespace {

using ::testing::ElementsAre;
using Words = std::vector<std::string>;

// A word used for the period must vanish from the search words, and one that merely looks like a
// period must stay, so each row checks the words, year and month together.
TEST(PeriodFilter, TakesMonthsAndYearsOutAndKeepsSearchWords) {
    struct Case {
        std::string text;
        Words words;
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
    };
    // An ambiguous short form counts as a month when its neighbours say so: "mar" after "di" gives
    // 3, "gen" after "in" gives 1 and "may" before 2023 gives 5, while "mar bolletta" and "fattura
    // gen" keep it as a search word. The first month or year wins and the later one is still
    // removed, so "marzo aprile" gives 3 and no words. 1850 and the five digits of 20245 do not
    // pass as years and stay words.
    const std::vector<Case> cases{
        {"fattura marzo 2024", {"fattura"}, 2024, 3},
        {"bolletta di mar", {"bolletta"}, std::nullopt, 3},
        {"mar bolletta", {"mar", "bolletta"}, std::nullopt, std::nullopt},
        {"may 2023", {}, 2023, 5},
        {"may", {}, std::nullopt, std::nullopt},
        {"contratto 1850", {"contratto", "1850"}, std::nullopt, std::nullopt},
        {"contratto 20245", {"contratto", "20245"}, std::nullopt, std::nullopt},
        {"marzo aprile", {}, std::nullopt, 3},
        {"2023 2024", {}, 2023, std::nullopt},
        {"dell'anno scorso", {}, std::nullopt, std::nullopt},
        {"Città citta", {"citta"}, std::nullopt, std::nullopt},
        {"l'assicurazione", {"assicurazione"}, std::nullopt, std::nullopt},
        {"Dove ho messo la bolletta della luce di marzo?", {"bolletta", "luce"}, std::nullopt, 3},
        {"the invoice from dec 2025", {"invoice"}, 2025, 12},
        {"cerca il contratto nel pc", {"contratto"}, std::nullopt, std::nullopt},
        {"fattura gen", {"fattura", "gen"}, std::nullopt, std::nullopt},
        {"in gen", {}, std::nullopt, 1},
        {"Fattura FATTURA fattura", {"fattura"}, std::nullopt, std::nullopt},
        {"", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const PeriodFilter filter = period_filter(c.text);
        EXPECT_EQ(filter.words, c.words) << c.text;
        EXPECT_EQ(filter.year, c.year) << c.text;
        EXPECT_EQ(filter.month, c.month) << c.text;
    }
}

// The extra list is in lower case, yet "Quanto" and "SPESO" go too, so the comparison ignores
// case. "ho", "di" and "nel" are not in the list; the filter removes them by itself.
TEST(PeriodFilter, ExtraWordsAreDroppedToo) {
    const std::array<std::string_view, 2> extra{"quanto", "speso"};
    const PeriodFilter filter = period_filter("Quanto ho SPESO di luce nel 2026?", extra);
    EXPECT_THAT(filter.words, ElementsAre("luce"));
    EXPECT_EQ(filter.year, 2026);
}

// The length is tested again between the two steps: "invoices" loses its s, then its e, and gives
// "invoic", but "cases" becomes "case", now four characters, and keeps its vowel. A double s, as
// in "class", and an accented vowel, as in "città", are left alone.
TEST(Stemmer, DropsAFinalSThenAFinalVowelAboveFourCharacters) {
    struct Case {
        std::string_view word;
        std::string_view stem;
    };
    for (const Case& c : {Case{"bollette", "bollett"}, Case{"fatture", "fattur"}, Case{"invoices", "invoic"},
                          Case{"bills", "bill"}, Case{"luce", "luce"}, Case{"class", "class"}, Case{"case", "case"},
                          Case{"cases", "case"}, Case{"casa", "casa"}, Case{"conti", "cont"}, Case{"città", "città"}})
        EXPECT_EQ(stem_search_word(c.word), c.stem) << c.word;
}

// The stem supplies the text, but the length of the unstemmed word decides between exact and
// prefix: "case" and "cases" both stem to "case", yet the second gets the star.
TEST(FtsTerms, AreQuotedExactUpToFourCharactersAndPrefixesAbove) {
    EXPECT_EQ(fts_term("luce"), "\"luce\"");
    EXPECT_EQ(fts_term("bollette"), "\"bollett\"*");
    EXPECT_EQ(fts_term("case"), "\"case\"");
    EXPECT_EQ(fts_term("cases"), "\"case\"*");
    EXPECT_EQ(fts_term("a\"b"), "\"a\"\"b\"");
    // A quote inside a term is doubled so that it cannot close the string early: five become ten,
    // and the opening quote makes eleven before the x.
    EXPECT_EQ(fts_term("\"\"\"\"\"x"), "\"\"\"\"\"\"\"\"\"\"\"x\"*");
    const Words words{"bolletta", "luce"};
    EXPECT_EQ(fts_and_query(words), "\"bollett\"* AND \"luce\"");
    EXPECT_EQ(fts_and_query(Words{}), "");
}

// Keywords are filtered like a typed sentence before they are joined. A stop word, a year and a
// month leave nothing to search, hence nullopt, where the AND form gives an empty text. "luce gas"
// is split into two terms, and "Luce" repeats one of them.
TEST(FtsTerms, OrQueryTakesTheKeywordsSearchWordsUpToEight) {
    EXPECT_EQ(fts_or_query(Words{"bolletta", "energia", "enel"}), "\"bollett\"* OR \"energi\"* OR \"enel\"");
    EXPECT_EQ(fts_or_query(Words{"della", "2024", "marzo"}), std::nullopt);
    EXPECT_EQ(fts_or_query(Words{}), std::nullopt);
    EXPECT_EQ(fts_or_query(Words{"luce gas", "Luce"}), "\"luce\" OR \"gas\"");
    const Words twelve{"uno1", "due2", "tre3", "qua4", "cin5", "sei6", "set7", "ott8", "nov9", "die10", "und11", "dod12"};
    const std::string query = *fts_or_query(twelve);
    // A term has two quotes whether exact or prefix, so 16 quotes mean eight terms.
    EXPECT_EQ(std::count(query.begin(), query.end(), '"'), 16);
    EXPECT_EQ(query.find("nov9"), std::string::npos);
}

// The interface language picks the wording of the instructions and the folder language picks the
// words of the example answer, so the four rows cover each pairing.
TEST(KeywordRequest, AsksInTheInterfaceLanguageForWordsInTheFolderLanguage) {
    struct Case {
        UiLanguage ui;
        UiLanguage folders;
        std::string_view start;
        std::string_view example;
    };
    const std::vector<Case> cases{
        {UiLanguage::Italian, UiLanguage::Italian, "L'utente cerca", "\"luce\" → \"bolletta\", \"energia\", \"enel\""},
        {UiLanguage::Italian, UiLanguage::English, "L'utente cerca", "\"luce\" → \"electricity\", \"bill\", \"energy\""},
        {UiLanguage::English, UiLanguage::Italian, "The user is", "\"electricity\" → \"bolletta\", \"luce\", \"energia\""},
        {UiLanguage::English, UiLanguage::English, "The user is", "\"power\" → \"electricity\", \"bill\", \"energy\""},
    };
    for (const Case& c : cases) {
        set_ui_language(c.ui);
        organizer::set_folder_language(c.folders);
        const nlohmann::json body = ask_search_keywords("dov'è la bolletta?");
        const std::string system = body["messages"][0]["content"];
        EXPECT_TRUE(system.starts_with(c.start)) << system;
        EXPECT_NE(system.find(c.example), std::string::npos) << system;
        EXPECT_EQ(body["messages"][1]["content"], "dov'è la bolletta?");
        EXPECT_EQ(body["max_tokens"], 60);
        EXPECT_EQ(body["temperature"], 0);
        EXPECT_EQ(body["response_format"]["json_schema"]["name"], "parole");
        EXPECT_EQ(body["response_format"]["json_schema"]["strict"], true);
    }
    // Both languages are shared settings that the last row left on English; they go back to
    // Italian so that the change does not reach whatever runs next.
    set_ui_language(UiLanguage::Italian);
    organizer::set_folder_language(UiLanguage::Italian);
    const nlohmann::json expected = nlohmann::json::parse(R"({"type":"object","properties":{"parole":{"type":"array",
        "items":{"type":"string","maxLength":30},"minItems":1,"maxItems":6}},"required":["parole"],
        "additionalProperties":false})");
    EXPECT_EQ(search_keywords_schema(), expected);
}

// Text around the JSON object is tolerated, phrases are split, and elements that are not strings
// or leave fewer than two characters are passed over. If that leaves nothing the error is "empty";
// a missing or non-array "parole" is "invalid". The last row offers ten words, six and then four,
// and the reading stops at eight.
TEST(KeywordAnswer, IsReadIntoDistinctFoldedWords) {
    using text::ModelAnswerError;
    struct Case {
        std::string answer;
        std::expected<Words, text::ModelAnswerError> expected;
    };
    const std::vector<Case> cases{
        {R"({"parole": ["bolletta luce", "Enel", "enel"]})", Words{"bolletta", "luce", "enel"}},
        {R"(ecco: {"parole": ["«Fattura»", 3, null, "l’ENEL", "x", "!!"]} fine)", Words{"fattura", "l'enel"}},
        {R"({"parole": []})", std::unexpected(text::ModelAnswerError::empty())},
        {R"({"parole": ["a", "?", "-"]})", std::unexpected(text::ModelAnswerError::empty())},
        {R"({"parole": "bolletta"})", std::unexpected(text::ModelAnswerError::invalid("manca \"parole\""))},
        {R"({"words": ["bolletta"]})", std::unexpected(text::ModelAnswerError::invalid("manca \"parole\""))},
        {R"({"parole": ["a1 b2 c3 d4 e5 f6", "g7 h8 i9 j10"]})", Words{"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_search_keywords(c.answer), c.expected) << c.answer;
    EXPECT_FALSE(parse_search_keywords("niente json").has_value());
    EXPECT_EQ(parse_search_keywords("").error().kind, text::ModelAnswerErrorKind::Empty);
}

}  // namespace
}  // namespace brivo::search
