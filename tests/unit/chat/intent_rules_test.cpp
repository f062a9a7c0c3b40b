/*
 * Runs tables of chat messages in Italian and English through the rule-based intent functions and
 * compares each result with a hand-written one. detect_intent_rules takes the message and whether
 * a document is attached, and returns either an intent or an empty optional when no rule decides.
 * The later tests call the smaller readers on their own: note text, focus length, search scope,
 * document task, short searches, and the check for messages that need the model. The readers that
 * work on words get them from text::normalize_apostrophes followed by text::chat_words, in that
 * order.
 */
#include "chat/intent/intent_rules.h"

#include "intent_printing.h"
#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brivo::chat {
namespace {

using Intent = std::optional<ChatIntent>;
// An empty optional is a different outcome from intent::Chat. "Grazie mille" is settled as
// conversation, while "Puoi dirmi la capitale?" matches no rule and comes back empty, so a caller
// can tell the two apart.
constexpr std::nullopt_t UNDECIDED = std::nullopt;

// These helpers return the optional rather than the bare alternative, so a table row can hold a
// decided intent and UNDECIDED in the same field.
Intent search(SearchScope scope) { return intent::Search{scope}; }
Intent focus(FocusRequest request) { return intent::Focus{request}; }
// The default language is an empty string, and it takes part in the comparison. A Summary,
// Deadlines or Question row therefore also demands that the rules left the language empty.
Intent document(DocumentTaskKind kind, std::string language = {}) {
    return intent::DocumentQuestion{{kind, std::move(language)}};
}
Intent note(std::string text) { return intent::Note{std::move(text)}; }
// An absent detail is not the same as an empty one: the Email, Proofread and Summarize rows expect
// nullopt. Translate carries the target language there and Rephrase the wanted style. The text may
// be empty, as in "Traducilo in francese" with nothing attached, where there is no text to work on
// yet.
Intent writing(WritingMode mode, std::string text, std::optional<std::string> detail = std::nullopt) {
    return intent::Writing{mode, std::move(text), std::move(detail)};
}

// The attachment flag can change the answer for the same words. "Cerca la fattura nella cartella
// download" stays a computer search with a document attached, but "Cerca la fattura di marzo"
// turns into a question about that document.
struct Case {
    std::string message;
    bool attachment;
    Intent expected;
};

// Several rows could suit two rules and so pin their order. "Promemoria: nota per la riunione"
// must stay a reminder although it contains "nota", "Scrivi una nota: latte" must be a note
// although it starts like a writing task, and "cerca 2+2" must be a search although it holds a
// sum. Moving a rule in the detector is likely to break one of these rows first.
TEST(DetectIntentRules, DecidesEachMessageByTheFirstRuleThatClaimsIt) {
    // Focus lengths are in minutes: "Timer di 2 ore e un quarto" is 2 * 60 + 15 = 135, and the
    // bare "Timer 25" is 25. FocusRequest::start() without a number means that no usable length
    // was read: the 15 in "Focus alle 15" is an hour of the day, and "30 secondi" is not turned
    // into minutes. The mezz'ora row appears twice, once with a plain and once with a typographic
    // apostrophe, and both must give 30.
    const std::vector<Case> cases = {
        // Nothing left after the fillers.
        {"Ciao ketta!", false, intent::Chat{}},
        // Reminders, tried before notes.
        {"Ricordami di pagare l'affitto domani", false, intent::Reminder{}},
        {"Promemoria: nota per la riunione", false, intent::Reminder{}},
        {"Please remind me to call mum", false, intent::Reminder{}},
        // Notes: the text is cut from the message as typed.
        {"Nota:", false, intent::Chat{}},
        {"Nota: comprare il latte", false, note("comprare il latte")},
        {"Segna che domani c'è sciopero", false, note("domani c'è sciopero")},
        {"Take a note: «call the bank»", false, note("call the bank")},
        {"Ok, prendi nota: Latte e CAFFÈ ", false, note("Latte e CAFFÈ")},
        // Writing tasks, after reminders and notes and before everything else.
        {"Scrivimi una mail per il capo: domani sono in ferie", false,
         writing(WritingMode::Email, "Scrivimi una mail per il capo: domani sono in ferie")},
        {"Scrivi una nota: latte", false, note("latte")},
        {"Correggi: ci vediamo domani alle 5", false, writing(WritingMode::Proofread, "ci vediamo domani alle 5")},
        {"Rendilo più breve: ci vediamo", false, writing(WritingMode::Rephrase, "ci vediamo", "più breve e conciso")},
        {"Riassumi questo testo: due righe", false, writing(WritingMode::Summarize, "due righe")},
        {"Riassumi il documento", false, document(DocumentTaskKind::Summary)},
        {"Traduci in inglese: buongiorno a tutti", false,
         writing(WritingMode::Translate, "buongiorno a tutti", "inglese")},
        {"Traducilo in francese", false, writing(WritingMode::Translate, "", "francese")},
        {"Scrivi una poesia sul mare", false, intent::Chat{}},
        // Help, only when little follows the phrase.
        {"Aiuto", false, intent::Help{}},
        {"help me", false, intent::Help{}},
        {"Cosa sai fare?", false, intent::Help{}},
        {"aiuto con la bolletta della luce", false, intent::Chat{}},
        // Spending.
        {"Quanto ho speso di luce quest'anno?", false, intent::Spending{}},
        {"How much did the trip cost", false, intent::Spending{}},
        {"Quanto è costato il viaggio", false, intent::Spending{}},
        {"Totale bollette", false, intent::Spending{}},
        // Focus timer.
        {"Avvia un timer di 25 minuti", false, focus(FocusRequest::start(25))},
        {"Timer di 2 ore", false, focus(FocusRequest::start(120))},
        {"Start focus for half an hour", false, focus(FocusRequest::start(30))},
        {"Focus alle 15", false, focus(FocusRequest::start())},
        {"Timer di 30 secondi", false, focus(FocusRequest::start())},
        {"Timer di 2 ore e un quarto", false, focus(FocusRequest::start(135))},
        {"Avvia un timer di mezz'ora", false, focus(FocusRequest::start(30))},
        {"Avvia un timer di mezz’ora", false, focus(FocusRequest::start(30))},
        {"Ferma il timer", false, focus(FocusRequest::stop_request())},
        {"Un pomodoro", false, focus(FocusRequest::start())},
        {"Timer 25", false, focus(FocusRequest::start(25))},
        {"Focus for an hour and a half", false, focus(FocusRequest::start(90))},
        {"Timer di un'ora e mezza", false, focus(FocusRequest::start(90))},
        // Calculations come after the focus timer and before searches.
        {"2+2=?", false, intent::Calc{}},
        {"Quanti giorni mancano a Natale?", false, intent::Calc{}},
        {"Ciao, quanto fa 12 euro per 3", false, intent::Calc{}},
        {"iva 7% su 100", false, intent::Calc{}},  // a refusal is an answer too
        {"cerca 2+2", false, search(SearchScope::Both)},
        // Searches and their scope.
        {"Cerca la bolletta della luce", false, search(SearchScope::Both)},
        {"Cerca la bolletta nella cartella download", false, search(SearchScope::Computer)},
        {"Cerca nell'archivio la fattura", false, search(SearchScope::Archive)},
        {"Trova la fattura nei documenti", false, search(SearchScope::Computer)},
        {"Trova il file riordinato ieri", false, search(SearchScope::Archive)},
        {"Cerca nel disco e nell'archivio la fattura", false, search(SearchScope::Both)},
        {"Cerca di capire cosa voglio", false, UNDECIDED},
        {"Cerca vacanze Sardegna", false, search(SearchScope::Both)},
        {"Cerca una rima per amore", false, intent::Chat{}},
        {"Dove ho messo il contratto?", false, search(SearchScope::Both)},
        // With a document attached.
        {"Chi firma il contratto?", true, document(DocumentTaskKind::Question)},
        {"Quando scade?", true, document(DocumentTaskKind::Deadlines)},
        {"Traducilo in francese", true, document(DocumentTaskKind::Translate, "francese")},
        {"Traducilo", true, document(DocumentTaskKind::Translate, "inglese")},
        {"Cerca la fattura di marzo", true, document(DocumentTaskKind::Question)},
        {"Cerca la fattura nella cartella download", true, search(SearchScope::Computer)},
        {"Dove ho messo il contratto?", true, search(SearchScope::Both)},
        // Without a document.
        {"Di cosa parla?", false, document(DocumentTaskKind::Summary)},
        // Small talk, conversation and undecided.
        {"Come stai?", false, intent::Chat{}},
        {"Sei stanca?", false, intent::Chat{}},
        {"Grazie mille", false, intent::Chat{}},
        {"Qual è la capitale della Francia?", false, UNDECIDED},
        {"Puoi dirmi la capitale?", false, UNDECIDED},
        {"", false, intent::Chat{}},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every wrong row. All failures share one
    // source line, which is why the message and the flag are printed with them.
    for (const Case& c : cases) {
        EXPECT_EQ(detect_intent_rules(c.message, c.attachment), c.expected)
            << "\"" << c.message << "\" attachment " << c.attachment;
    }
}

// The result is nullopt both when the message has no note starter and when nothing remains after
// it. "Nota: «  »" loses its quotes and then its blanks, and ends up as no note rather than an
// empty one. "notare" shows that a starter has to be a whole word, and "Ricorda:" is not a starter
// at all.
TEST(NoteTextFromRequest, KeepsTheTextAfterTheStarterAndItsLeadIn) {
    struct NoteCase {
        std::string message;
        std::optional<std::string> text;
    };
    // The row with "annota - di" removes four things in turn: the greeting, the starter, the dash
    // with its lead-in "di", and the quotes around the text. The capital in "Luca" must survive,
    // so the text has to come from the message as typed and not from a lowercased copy.
    const std::vector<NoteCase> cases = {
        {"Nota: comprare il latte", "comprare il latte"},
        {"Segna che domani c'è sciopero", "domani c'è sciopero"},
        {"Take a note: «call the bank»", "call the bank"},
        {"  Ciao, annota - di \"richiamare Luca\" ", "richiamare Luca"},
        {"Write down this: buy stamps", "buy stamps"},
        {"Nota:", std::nullopt},
        {"Nota: «  »", std::nullopt},
        {"Ricorda: portare il pane", std::nullopt},
        {"notare", std::nullopt},
    };
    for (const NoteCase& c : cases) {
        EXPECT_EQ(note_text_from_request(c.message), c.text) << c.message;
    }
}

// A stop word gives a stop request, and otherwise the first usable duration sets the minutes. A
// number that is no duration is passed over: "dalle 9 per 20 minuti" gives 20, and "0 minuti poi
// 10" skips the zero and gives 10.
TEST(FocusFromWords, ReadsStopOrTheFirstDuration) {
    struct FocusCase {
        std::string text;
        FocusRequest expected;
    };
    // An hour can take an addition after "e" or "and": "2 ore e mezza" is 120 + 30 = 150 and "1
    // ora e 20" is 60 + 20 = 80. In "1 ora e una" the last word adds nothing, so the result stays
    // 60. Days are not a unit here, so "2 giorni" falls back to the start without a length.
    const std::vector<FocusCase> cases = {
        {"basta così", FocusRequest::stop_request()},
        {"voglio 45 minuti di silenzio", FocusRequest::start(45)},
        {"focus 2 ore e mezza", FocusRequest::start(150)},
        {"focus 1 ora e 20", FocusRequest::start(80)},
        {"focus 1 ora e una", FocusRequest::start(60)},
        {"focus for 1 hour and 20", FocusRequest::start(80)},
        {"focus for an hour and a quarter", FocusRequest::start(75)},
        {"focus a hour", FocusRequest::start(60)},
        {"focus dalle 9 per 20 minuti", FocusRequest::start(20)},
        {"focus 0 minuti poi 10", FocusRequest::start(10)},
        {"timer di 2 giorni", FocusRequest::start()},
        {"timer", FocusRequest::start()},
        {"Timer di MEZZ’ORA", FocusRequest::start(30)},
    };
    for (const FocusCase& c : cases) {
        const std::string normal = text::normalize_apostrophes(c.text);
        // The words come from the normalized copy, but the second argument is the text as typed.
        // document_task_words below differs: its second argument is the normalized text.
        EXPECT_EQ(focus_from_words(text::chat_words(normal), c.text), c.expected) << c.text;
    }
}

// SearchScope::Both has two sources: no place is named, or places of both kinds are, as in
// "archivio del pc". A caller cannot tell these apart from the result.
TEST(SearchScopeWords, ComputerWordsArchiveWordsOrBoth) {
    struct ScopeCase {
        std::string text;
        SearchScope scope;
    };
    // Small differences in form decide the scope. "riordinati" describes files already sorted and
    // points to the archive, while the verb "riordina" says nothing about a place.
    const std::vector<ScopeCase> cases = {
        {"", SearchScope::Both},
        {"la bolletta", SearchScope::Both},
        {"sul pc", SearchScope::Computer},
        {"nelle cartelle", SearchScope::Computer},
        {"in my folders", SearchScope::Computer},
        {"in my documents", SearchScope::Computer},
        {"i documenti", SearchScope::Both},  // "documenti" alone is a thing, not a place
        {"nell'archivio", SearchScope::Archive},
        {"tra le cose sistemate", SearchScope::Archive},
        {"riordinati", SearchScope::Archive},
        {"riordina", SearchScope::Both},
        {"archivio del pc", SearchScope::Both},
    };
    for (const ScopeCase& c : cases) {
        const std::string normal = text::normalize_apostrophes(c.text);
        EXPECT_EQ(search_scope_words(text::chat_words(normal)), c.scope) << c.text;
    }
}

// Translation always needs a target, so "traduci" without a language falls back to "inglese". The
// language is reported by its Italian name whatever the language of the request, which is why
// "Spanish" becomes "spagnolo".
TEST(DocumentTaskWords, TranslateDeadlinesSummaryOrQuestion) {
    struct TaskCase {
        std::string text;
        DocumentTask task;
    };
    // The last row shows the fallback: "chi lo firma" names no translation, deadline or summary,
    // so it is a plain question.
    const std::vector<TaskCase> cases = {
        {"traducilo in tedesco", {DocumentTaskKind::Translate, "tedesco"}},
        {"translate it to Spanish", {DocumentTaskKind::Translate, "spagnolo"}},
        {"traduzione in inglese o francese", {DocumentTaskKind::Translate, "inglese"}},  // the first language named
        {"traduci", {DocumentTaskKind::Translate, "inglese"}},
        {"quali sono le scadenze", {DocumentTaskKind::Deadlines, {}}},
        {"when is it due", {DocumentTaskKind::Deadlines, {}}},
        {"fammi una sintesi", {DocumentTaskKind::Summary, {}}},
        {"what's it about", {DocumentTaskKind::Summary, {}}},
        {"chi lo firma", {DocumentTaskKind::Question, {}}},
    };
    for (const TaskCase& c : cases) {
        const std::string normal = text::normalize_apostrophes(c.text);
        EXPECT_EQ(document_task_words(text::chat_words(normal), normal), c.task) << c.text;
    }
}

// The inputs are already lowercase with plain apostrophes, and they go straight in without the
// normalizing step used in the tests above.
TEST(ShortSearch, AVerbAndOneToFourPlainWords) {
    EXPECT_TRUE(short_search("cerca vacanze sardegna"));
    EXPECT_TRUE(short_search("i'm looking for tax stuff"));
    EXPECT_FALSE(short_search("trova uno due tre quattro"));  // "uno" is an article here
    // Four words after the verb is the upper limit and the next line, with five, is past it. A
    // bare "cerca" fails at the other end because nothing follows the verb.
    EXPECT_TRUE(short_search("trova alfa beta gamma delta"));
    EXPECT_FALSE(short_search("trova alfa beta gamma delta epsilon"));
    EXPECT_FALSE(short_search("cerca"));
    EXPECT_FALSE(short_search("cerca una rima per amore"));
    // The length alone would pass, with one word after the verb, so it is the word itself that
    // rules this out.
    EXPECT_FALSE(short_search("search wikipedia"));
    EXPECT_FALSE(short_search("cercare casa"));  // "cerca" must end at a word boundary
}

// Both conditions must hold. "Perché?" is a question but has one word, and "bella giornata oggi"
// has three words but neither asks nor requests.
TEST(NeedsModelIntent, MoreThanTwoWordsAndAQuestionOrARequestWord) {
    EXPECT_TRUE(needs_model_intent("Qual è la capitale?"));
    // There is no question mark here, so "mostrami" alone has to count as the request word.
    EXPECT_TRUE(needs_model_intent("mostrami le foto vecchie"));
    EXPECT_FALSE(needs_model_intent("Perché?"));
    EXPECT_FALSE(needs_model_intent("bella giornata oggi"));
    EXPECT_FALSE(needs_model_intent(""));
}

}  // namespace
}  // namespace brivo::chat
