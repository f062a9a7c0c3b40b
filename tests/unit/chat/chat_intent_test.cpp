/*
 * Checks the word lookups and the intent values used in reading a chat message. Two tables go
 * through words and intents row by row; the other tests compare intents with each other and look
 * up language names. The rows that matter most are near misses, where a word resembles a match and
 * must still be refused.
 */
#include "chat/intent/chat_intent.h"

#include "chat/intent/languages.h"
#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::chat {
namespace {

TEST(NamesObject, StemsMatchWordBeginningsAndObjectWordsMatchWhole) {
    struct Case {
        std::string word;  // normalised first, as the rules do
        bool object;
    };
    // form and 730 need the whole word, so formale and 7300 are refused, while the stem shared by
    // fatture and Fattura accepts different endings.
    const std::vector<Case> cases = {
        {"fatture", true},  {"Fattura", true}, {"bollettino", true}, {"730", true},   {"f24", true},
        {"formale", false}, {"form", true},    {"forms", true},      {"attachments", true},
        {"nota", true},     {"notaio", true},  // stems match any word that begins with them
        {"vacanze", false}, {"7300", false},   {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_object(text::normalize_apostrophes(c.word)), c.object) << c.word;
    }
}

TEST(IntentLogName, NamesEveryVariant) {
    struct Case {
        ChatIntent intent;
        std::string_view name;
    };
    // An alternative has one name here, except Search, whose name depends on the scope. The note's
    // latte and the writing's ciao don't show up in theirs, so these names carry no message text.
    const std::vector<Case> cases = {
        {intent::Chat{}, "chiacchiera"},
        {intent::Search{SearchScope::Archive}, "cerca nell'archivio"},
        {intent::Search{SearchScope::Computer}, "cerca nel PC"},
        {intent::Search{SearchScope::Both}, "cerca"},
        {intent::Reminder{}, "promemoria"},
        {intent::Note{"latte"}, "nota"},
        {intent::Spending{}, "spesa"},
        {intent::DocumentQuestion{{DocumentTaskKind::Summary, {}}}, "documento"},
        {intent::Focus{FocusRequest::stop_request()}, "concentrazione"},
        {intent::Calc{}, "calcolo"},
        {intent::Writing{WritingMode::Email, "ciao", std::nullopt}, "scrittura"},
        {intent::Help{}, "aiuto"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intent_log_name(c.intent), c.name);
    }
}

TEST(ChatIntent, WritingCarriesADetailOnlyForRephraseAndTranslate) {
    const intent::Writing email{WritingMode::Email, "Scrivi al condominio", std::nullopt};
    const intent::Writing rephrase{WritingMode::Rephrase, "ciao a tutti", "più formale"};
    const intent::Writing translate{WritingMode::Translate, "buongiorno", "inglese"};
    EXPECT_FALSE(email.detail);
    EXPECT_EQ(rephrase.detail, "più formale");
    EXPECT_EQ(translate.detail, "inglese");
    // The two differ only in the detail, so comparing intents has to include it.
    EXPECT_NE(ChatIntent(rephrase), ChatIntent(intent::Writing{WritingMode::Rephrase, "ciao a tutti", "più breve"}));
}

TEST(LanguageItalianName, ReadsItalianExactlyAndEnglishInAnyAsciiCase) {
    EXPECT_EQ(LANGUAGES.size(), 16u);
    EXPECT_EQ(language_italian_name("francese"), "francese");
    EXPECT_EQ(language_italian_name("FRENCH"), "francese");
    EXPECT_EQ(language_italian_name("albanian"), "albanese");
    // The capital alone makes this fail, although FRENCH above is accepted.
    EXPECT_EQ(language_italian_name("Francese"), std::nullopt);
    EXPECT_EQ(language_italian_name("klingon"), std::nullopt);
}

}  // namespace
}  // namespace brivo::chat
