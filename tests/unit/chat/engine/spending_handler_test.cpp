// The Spending intent against an archive filled through the store: the answer's
// period and subject in both languages (every qualifier row), relative periods
// against the pet's clock, cards for at most 20 documents, documents no longer in
// place, the sentence for no amounts, and the archive's failures.
#include "chat/search/search_handlers.h"
#include "chat_fixture.h"
#include "common/time.h"
#include "unit/search/tidied_archive.h"

// Each case names only the document fields it sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::chat {
namespace {

using brivo::testing::TidiedDoc;

// Runs answer_spending against an archive that the case itself fills, and compares the finished
// sentence with literal text, down to decimal separators and plurals. A case records documents
// with add, sets the clock with today where relative periods matter, and then calls ask, which
// returns the handler's outcome. The result cards do not come back in that outcome: they leave as
// a separate event, which results reads afterwards. Documents stay in the store for the whole
// case, so a later question also counts those added earlier. Cases that switch to English put
// Italian back before they end.
class SpendingHandler : public testing::ChatFixture {
protected:
    // Takes the document by value because the placeholder machine kHere is replaced with the
    // fixture's own kThisMachine before recording. The handler looks for missing files among this
    // machine's documents, so the substitution decides whether a document can be reported as gone.
    // The returned id is the one its card carries.
    std::int64_t add(TidiedDoc doc) {
        if (doc.machine == brivo::testing::kHere) doc.machine = kThisMachine;
        return brivo::testing::record_doc(*store, dir.path(), doc);
    }
    // The request number is fixed at 9, and the results event repeats it as its id. Passing false
    // for with_archive builds the chat app without an archive.
    ChatOutcome ask(const std::string& message, bool with_archive = true) {
        ChatTask task;
        return answer_spending(ChatRequest{chat_app(with_archive), task, 9, message}).outcome;
    }
    // Noon keeps the local date well away from midnight, so the day the handler reads is the day
    // given here.
    void today(int year, int month, int day) {
        clock->set_wall(from_local(LocalDateTime{Date{year, month, day}, TimeOfDay{12, 0, 0}}));
    }
    std::vector<nlohmann::json> results() { return sent(kChatResultsEvent); }
};

// One document matches both conditions, one has the subject but the wrong year, and one has the
// year but the wrong subject. A filter that ignored either condition would change the total from
// 82,50 € to 152,50 € or 122,50 €.
TEST_F(SpendingHandler, TotalsTheSubjectInTheYearAndShowsTheDocuments) {
    // Amounts are whole cents: 8250 is shown as 82,50 €.
    const auto id = add({.name = "Luce marzo.pdf", .folder = "Bollette", .date = "2026-03-01", .sender = "Enel",
                         .amount = 8250});
    add({.name = "Luce 2025.pdf", .date = "2025-03-01", .amount = 7000});
    add({.name = "Gas.pdf", .date = "2026-03-01", .amount = 4000});
    EXPECT_EQ(ask("quanto ho speso di luce nel 2026?"),
              ChatOutcome::answer("Secondo i documenti che ho riordinato, nel 2026 per «luce» hai speso 82,50 € "
                                  "(1 documento)."));
    // An ASSERT, since the lines below index the first element and must not run on an empty
    // vector.
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0]["id"], 9);
    EXPECT_EQ(results()[0]["searching"], false);
    EXPECT_EQ(results()[0]["hits"][0]["id"], id);
    // The detail line joins the folder and the sender with a middle dot.
    EXPECT_EQ(results()[0]["hits"][0]["detail"], "Bollette · Enel");
}

TEST_F(SpendingHandler, EveryQualifierInBothLanguages) {
    // The three amounts give a different sum for each group of rows: 5000 + 123456 = 128456 for
    // 2026, 5000 + 3000 = 8000 for the gym, and 131456 for everything.
    add({.name = "Palestra aprile.pdf", .date = "2026-04-10", .amount = 5000});
    add({.name = "Palestra agosto.pdf", .date = "2025-08-10", .amount = 3000});
    add({.name = "Luce maggio.pdf", .date = "2026-05-10", .amount = 123456});
    // Each row asks the same thing in both languages over the same documents, so the two sentences
    // share their figures and differ in wording and number format: 123456 cents is 1.234,56 € in
    // Italian and €1,234.56 in English.
    struct Case {
        std::string message;
        std::string italian;
        std::string english_message;
        std::string english;
    };
    // The rows cover month with year, month alone, year alone, subject alone, subject with year,
    // and no qualifier. A month alone matches whatever the year: August finds the 2025 document.
    // Italian needs "ad" before aprile and agosto but "a" before maggio, and says "in tutto"
    // whenever no period was given, while English says "in total" just when there is no subject
    // either.
    const std::vector<Case> cases{
        {"quanto ho speso ad aprile 2026?", "Secondo i documenti che ho riordinato, ad aprile 2026 hai speso 50,00 € (1 documento).",
         "how much did I spend in april 2026?", "According to the documents I tidied up, you spent €50.00 in April 2026 (1 document)."},
        {"quanto ho speso a maggio?", "Secondo i documenti che ho riordinato, a maggio hai speso 1.234,56 € (1 documento).",
         "how much did I spend in may?", "According to the documents I tidied up, you spent €1,234.56 in May (1 document)."},
        {"quanto ho speso ad agosto?", "Secondo i documenti che ho riordinato, ad agosto hai speso 30,00 € (1 documento).",
         "how much did I spend in august?", "According to the documents I tidied up, you spent €30.00 in August (1 document)."},
        {"quanto ho speso nel 2026?", "Secondo i documenti che ho riordinato, nel 2026 hai speso 1.284,56 € (2 documenti).",
         "how much did I spend in 2026?", "According to the documents I tidied up, you spent €1,284.56 in 2026 (2 documents)."},
        {"quanto ho speso per la palestra?", "Secondo i documenti che ho riordinato, in tutto, per «palestra», hai speso 80,00 € (2 documenti).",
         "how much did I spend on the palestra?", "According to the documents I tidied up, you spent €80.00 on “palestra” (2 documents)."},
        {"quanto ho speso per la palestra nel 2025?", "Secondo i documenti che ho riordinato, nel 2025 per «palestra» hai speso 30,00 € (1 documento).",
         "how much did I spend on palestra in 2025?", "According to the documents I tidied up, you spent €30.00 in 2025 on “palestra” (1 document)."},
        {"quanto ho speso?", "Secondo i documenti che ho riordinato, in tutto hai speso 1.314,56 € (3 documenti).",
         "how much did I spend?", "According to the documents I tidied up, you spent €1,314.56 in total (3 documents)."},
    };
    // The language has to be set before each question, because the sentence follows the interface
    // language. The message is printed on failure to show which row broke.
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(ask(c.message), ChatOutcome::answer(c.italian)) << c.message;
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(ask(c.english_message), ChatOutcome::answer(c.english)) << c.english_message;
    }
    set_ui_language(UiLanguage::Italian);
}

TEST_F(SpendingHandler, RelativePeriodsReadTodaysDate) {
    // The amounts 100, 200 and 400 add up differently in every combination, so a wrong total tells
    // which documents were counted: 3,00 € would mean December and January together.
    add({.name = "Dicembre.pdf", .date = "2025-12-10", .amount = 100});
    add({.name = "Gennaio.pdf", .date = "2026-01-05", .amount = 200});
    // Lies outside all the relative periods asked below. The last question reaches it through the
    // month alone, which is why that sentence says "a giugno" without a year.
    add({.name = "Vecchio.pdf", .date = "2024-06-05", .amount = 400});
    // A January date makes last month cross into the previous year: the answer must name December
    // 2025, not December 2026.
    today(2026, 1, 20);
    EXPECT_EQ(ask("quanto ho speso il mese scorso?"),
              ChatOutcome::answer("Secondo i documenti che ho riordinato, a dicembre 2025 hai speso 1,00 € (1 documento)."));
    EXPECT_EQ(ask("quanto ho speso questo mese?").text,
              "Secondo i documenti che ho riordinato, a gennaio 2026 hai speso 2,00 € (1 documento).");
    EXPECT_EQ(ask("quanto ho speso quest'anno?").text,
              "Secondo i documenti che ho riordinato, nel 2026 hai speso 2,00 € (1 documento).");
    EXPECT_EQ(ask("quanto ho speso l'anno scorso?").text,
              "Secondo i documenti che ho riordinato, nel 2025 hai speso 1,00 € (1 documento).");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(ask("how much did I spend last month?").text,
              "According to the documents I tidied up, you spent €1.00 in December 2025 (1 document).");
    EXPECT_EQ(ask("how much did I spend this year?").text,
              "According to the documents I tidied up, you spent €2.00 in 2026 (1 document).");
    set_ui_language(UiLanguage::Italian);
    // Moving the clock within the case shows that the date is read again for each question. Last
    // month is now February 2026, which has no document, and the sentence still names the month
    // that was worked out.
    today(2026, 3, 2);
    EXPECT_EQ(ask("quanto ho speso il mese scorso?").text,
              "Non ho importi a febbraio 2026: li leggo solo dai documenti riordinati da adesso in poi.");
    // A month in the message wins over the relative words.
    EXPECT_EQ(ask("quanto ho speso a giugno dell'anno scorso?").text,
              "Secondo i documenti che ho riordinato, a giugno hai speso 4,00 € (1 documento).");
}

TEST_F(SpendingHandler, NoAmountsSaysWhatWasAsked) {
    // Dated inside the period asked first but without an amount, so matching the period is not
    // enough to count as spending.
    add({.name = "Senza importo.pdf", .date = "2026-03-01"});
    EXPECT_EQ(ask("quanto ho speso a marzo 2026?").text,
              "Non ho importi a marzo 2026: li leggo solo dai documenti riordinati da adesso in poi.");
    EXPECT_EQ(ask("quanto ho speso di luce?").text,
              "Non ho importi per «luce»: li leggo solo dai documenti riordinati da adesso in poi.");
    EXPECT_EQ(ask("quanto ho speso?").text, "Non ho importi: li leggo solo dai documenti riordinati da adesso in poi.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(ask("how much did I spend on gas in 2026?").text,
              "I have no amounts in 2026 on “gas”: I only read them from documents tidied up from now on.");
    set_ui_language(UiLanguage::Italian);
    // None of the four questions sends cards, not even the one whose period matches the recorded
    // document.
    EXPECT_TRUE(results().empty());
}

TEST_F(SpendingHandler, AtMostTwentyCardsButEveryDocumentCounts) {
    // The day i % 28 + 1 stays between 1 and 28, valid in any month, and is padded to two digits.
    // The 28th comes up once, at i = 27; i = 28 wraps to the 1st and i = 35 ends on the 8th.
    for (int i = 1; i <= 35; ++i) add({.name = fmt::format("Luce {}.pdf", i), .date = fmt::format("2026-01-{:02}", i % 28 + 1), .amount = 100});
    EXPECT_EQ(ask("quanto ho speso di luce?").text,
              "Secondo i documenti che ho riordinato, in tutto, per «luce», hai speso 35,00 € (35 documenti).");
    ASSERT_EQ(results().size(), 1u);
    // The limit applies to the cards alone: the sentence above still counts 35 documents of 100
    // cents, 35,00 €.
    EXPECT_EQ(results()[0]["hits"].size(), 20u);
    // The most recent date comes first, although that document was the 27th of 35 to be added.
    EXPECT_EQ(results()[0]["hits"][0]["date"], "2026-01-28");
}

TEST_F(SpendingHandler, DocumentsNoLongerInPlaceAreMentionedButNotThoseOfAnotherComputer) {
    add({.name = "Luce 1.pdf", .amount = 100});
    // Its file does not exist here either, but it belongs to another machine, so the first answer
    // has no remark about missing documents.
    add({.name = "Luce 2.pdf", .amount = 100, .machine = "altro", .create_file = false});
    EXPECT_EQ(ask("quanto ho speso di luce?").text,
              "Secondo i documenti che ho riordinato, in tutto, per «luce», hai speso 2,00 € (2 documenti).");
    // The document was recorded without a folder and its file sits under Fatture. Deleting the
    // file leaves the record alone: the total stays at 2,00 € and the remark appears in the
    // singular.
    std::filesystem::remove(dir / "Fatture" / "Luce 1.pdf");
    EXPECT_EQ(ask("quanto ho speso di luce?").text,
              "Secondo i documenti che ho riordinato, in tutto, per «luce», hai speso 2,00 € (2 documenti). Nel conto "
              "c'è anche 1 documento non più trovato al suo posto.");
    // A second missing file on this machine turns the remark plural. Three documents now make up
    // the total and two are reported gone, since the other computer's document is still left out.
    add({.name = "Luce 3.pdf", .amount = 100, .create_file = false});
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(ask("how much did I spend on luce?").text,
              "According to the documents I tidied up, you spent €3.00 on “luce” (3 documents). The total also "
              "includes 2 documents I can no longer find where I put them.");
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(ask("quanto ho speso di luce?").text,
              "Secondo i documenti che ho riordinato, in tutto, per «luce», hai speso 3,00 € (3 documenti). Nel conto "
              "ci sono anche 2 documenti non più trovati al loro posto.");
}

TEST_F(SpendingHandler, AMessageWithoutLettersOrDigitsAsksWhatAndWhen) {
    // This is an answer with a suggestion, not a failure. A message with words but no subject,
    // such as "quanto ho speso?", gets the overall total or the no-amounts sentence instead.
    EXPECT_EQ(ask("?!… €"), ChatOutcome::answer("Dimmi cosa e quando: per esempio «quanto ho speso di luce nel 2026?»."));
}

TEST_F(SpendingHandler, WithoutAnArchiveItFails) {
    state(false);
    EXPECT_EQ(ask("quanto ho speso?", false),
              ChatOutcome::failure("Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti."));
}

TEST_F(SpendingHandler, AnArchiveErrorIsTheArchivesFailure) {
    add({.name = "Luce.pdf", .amount = 100});
    // Dropped after the document is recorded, so that the question is what meets the missing
    // table. The expected failure text differs from the one used when there is no archive at all.
    db.exec("DROP TABLE documents_fts");
    EXPECT_EQ(ask("quanto ho speso di luce?"), ChatOutcome::failure("Il mio archivio ha avuto un problema: riprova."));
}

}  // namespace
}  // namespace brivo::chat
