// Writing tasks recognised in chat messages, and the helpers that cut out the
// text, the tone and the language.
#include "chat/intent/writing_rules.h"

#include "intent_printing.h"
#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brivo::chat {
namespace {

using Writing = std::optional<intent::Writing>;

// Wraps the expected task in the same optional that writing_request returns, so one table column
// can hold either a task or std::nullopt.
Writing task(WritingMode mode, std::string text, std::optional<std::string> detail = std::nullopt) {
    return intent::Writing{mode, std::move(text), std::move(detail)};
}

TEST(WritingRequest, RecognisesEachTaskAndItsText) {
    struct Case {
        std::string message;
        bool attachment;
        Writing expected;
    };
    // Twelve words with no colon before them, expected back whole as the text to summarise. The
    // invoice row, also without a colon, opens with "l'ultima fattura", which refers_to_document
    // accepts further down, and gives no task.
    const std::string long_text = "la riunione di ieri è stata spostata a giovedì prossimo alle dieci";
    // An empty text and std::nullopt mean different things here: "Correggi" is a proofreading task
    // with its text still to come, while "Scrivi una poesia" is no task at all. The detail is an
    // Italian phrase even for English requests, so "Make it less formal" gives "più informale e
    // amichevole". With no language named, a translation goes to Italian for the English row and
    // to English for the Italian one. The one row with an attachment turns "Traducilo in francese"
    // from a translation into no task.
    const std::vector<Case> cases = {
        {"Scrivimi una mail per il capo: domani sono in ferie", false,
         task(WritingMode::Email, "Scrivimi una mail per il capo: domani sono in ferie")},
        {"Ciao, scrivimi una breve email al condominio", false,
         task(WritingMode::Email, "scrivimi una breve email al condominio")},
        {"Scrivi a mia sorella che arrivo tardi", false,
         task(WritingMode::Message, "Scrivi a mia sorella che arrivo tardi")},
        {"Write to the landlord about the leak", false,
         task(WritingMode::Message, "Write to the landlord about the leak")},
        {"Prepara un biglietto di auguri per Anna", false,
         task(WritingMode::Message, "Prepara un biglietto di auguri per Anna")},
        {"Scrivi una poesia", false, std::nullopt},
        {"Correggi: ci vediamo domani alle 5", false, task(WritingMode::Proofread, "ci vediamo domani alle 5")},
        {"Correggi", false, task(WritingMode::Proofread, "")},
        {"Check the spelling: «I recieved it»", false, task(WritingMode::Proofread, "I recieved it")},
        {"Rendilo più breve: ciao a tutti, ci vediamo", false,
         task(WritingMode::Rephrase, "ciao a tutti, ci vediamo", "più breve e conciso")},
        {"Make it less formal: Dear Sir, I write to you", false,
         task(WritingMode::Rephrase, "Dear Sir, I write to you", "più informale e amichevole")},
        {"Accorcia questo testo: è una cosa lunga", false,
         task(WritingMode::Rephrase, "è una cosa lunga", "più breve e conciso")},
        {"Riscrivi questo paragrafo", false, task(WritingMode::Rephrase, "", "più chiaro e scorrevole")},
        {"Riformula in modo più formale: ci vediamo domani", false,
         task(WritingMode::Rephrase, "ci vediamo domani", "più formale")},
        {"Rewrite it more politely: send it now", false, task(WritingMode::Rephrase, "send it now", "più cortese")},
        {"Allungalo un po'", false, task(WritingMode::Rephrase, "", "più lungo e dettagliato")},
        {"Riassumi questo testo: breve", false, task(WritingMode::Summarize, "breve")},
        {"Riassumi il documento", false, std::nullopt},
        {"Riassumi " + long_text, false, task(WritingMode::Summarize, long_text)},
        {"Riassumi l'ultima fattura della luce arrivata ieri sera", false, std::nullopt},
        {"Traduci in inglese: buongiorno a tutti", false,
         task(WritingMode::Translate, "buongiorno a tutti", "inglese")},
        {"Translate: good morning to you all", false, task(WritingMode::Translate, "good morning to you all", "italiano")},
        {"Traduci: buongiorno", false, task(WritingMode::Translate, "buongiorno", "inglese")},
        {"Traducilo in francese", true, std::nullopt},
        {"Traducilo in francese", false, task(WritingMode::Translate, "", "francese")},
        {"Traduci il documento in tedesco", false, task(WritingMode::Translate, "", "tedesco")},
        {"Come stai?", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // writing_request takes the cleaned text beside the message as typed. The condominium row
        // depends on the greeting being dropped: "Ciao, " must not be in the expected text.
        const std::string rest = text::clean_chat_text(c.message);
        EXPECT_EQ(writing_request(rest, c.message, c.attachment), c.expected) << c.message;
    }
}

// The second field is true in the rows where a colon comes before the text. The row that uses a
// dash has its instruction words cut just the same, but the flag stays false.
TEST(WritingText, CutsInstructionLanguageAndToneWords) {
    EXPECT_EQ(writing_text(" in modo più formale: ci vediamo domani"), (WritingText{"ci vediamo domani", true}));
    EXPECT_EQ(writing_text(" meno prolisso, per favore: «testo»"), (WritingText{"testo", true}));
    EXPECT_EQ(writing_text(" dall'inglese il seguente testo - hello"), (WritingText{"hello", false}));
    // Only punctuation follows the colon, so the text is empty while the flag still records the
    // colon.
    EXPECT_EQ(writing_text(" : ... !!"), (WritingText{"", true}));
    EXPECT_EQ(writing_text(""), (WritingText{"", false}));
}

TEST(WritingHelpers, ToneDocumentLanguageAndEnglish) {
    // The normalised string has a name so that it outlives the chat_words call and any views into
    // it.
    const auto tone = [](std::string_view text) {
        const std::string normal = text::normalize_apostrophes(text);
        return tone_instruction(text::chat_words(normal));
    };
    EXPECT_EQ(tone("scrivilo formalmente"), "più formale");
    EXPECT_EQ(tone("rendilo piu lungo"), "più lungo e dettagliato");
    // "less" turns the word after it round: less harsh becomes kinder. In the next check an
    // unknown word follows "meno", and the later "kinder" still decides.
    EXPECT_EQ(tone("make it less harsh"), "più gentile");
    EXPECT_EQ(tone("meno qualcosa kinder"), "più gentile");
    EXPECT_EQ(tone("uno due tre quattro cinque sei formale"), std::nullopt);  // only the first six words
    EXPECT_EQ(tone("riformula"), std::nullopt);

    EXPECT_TRUE(refers_to_document("il documento"));
    EXPECT_TRUE(refers_to_document("l'ultima fattura"));
    EXPECT_TRUE(refers_to_document("questo"));
    EXPECT_FALSE(refers_to_document("la riunione di ieri"));
    // Articles alone name nothing, whereas "questo" alone is enough to point at a document.
    EXPECT_FALSE(refers_to_document("la il"));
    EXPECT_FALSE(refers_to_document(""));

    // Two languages are present and the first one wins, whatever its capitals: "Spanish" gives
    // "spagnolo" and "german" is not reached.
    const std::vector<std::string_view> words = {"traduci", "in", "Spanish", "to", "german"};
    EXPECT_EQ(target_language(words), "spagnolo");
    EXPECT_EQ(language_name("ENGLISH"), "inglese");
    EXPECT_EQ(language_name("klingon"), std::nullopt);
    EXPECT_TRUE(looks_english("Dear Anna, thanks"));
    // One English word beside a foreign one is not enough, while "Dear" and "thanks" together are.
    EXPECT_FALSE(looks_english("thanks mille"));
}

}  // namespace
}  // namespace brivo::chat
