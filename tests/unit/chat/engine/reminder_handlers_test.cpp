// Reminders and notes stored from the chat, against a temporary archive and the
// stand-in llama-server: the row, its card and the undo entry; each refusal and
// that it stores nothing; the model asked only when the rules cannot date the
// reminder, and its answers read strictly.
#include "chat/handlers.h"
#include "chat/intent/model_reminder.h"
#include "chat_fixture.h"
#include "common/time.h"

#include <gtest/gtest.h>

namespace brivo::chat {
namespace {

using testing::ChatFixture;

constexpr LocalDateTime kNow{{2026, 10, 7}, {10, 30, 0}};
const std::string kDateSentence = "Non ho capito la data: prova con «ricordami il 13 ottobre alle 9 di …».";

class ReminderHandlers : public ChatFixture {
protected:
    // Set before each test body, so that «domani» means 2026-10-08 and «oggi alle 9» is already an
    // hour and a half in the past.
    ReminderHandlers() { clock->set_wall(from_local(kNow)); }

    HandlerAnswer remind(const std::string& message, bool with_archive = true) {
        return run(message, with_archive, [](const ChatRequest& request) { return answer_reminder(request); });
    }
    // The text serves both as the chat message and as the note to store. Capturing it by reference
    // is enough because run calls the handler before it returns.
    HandlerAnswer note(const std::string& text, bool with_archive = true) {
        return run(text, with_archive, [&](const ChatRequest& request) { return answer_note(request, text); });
    }
    HandlerAnswer run(const std::string& message, bool with_archive, auto&& handler) {
        ChatTask task;
        const ChatApp chat = chat_app(with_archive);
        {
            ChatSession& session = chat_session();
            std::lock_guard lock(session.mutex);
            // The lock covers just the increment and ends with the inner block, so a handler that
            // takes the same mutex cannot block on this thread.
            last_id = ++session.next_id;
        }
        return handler(ChatRequest{chat, task, last_id, message});
    }
    std::int64_t reminder_count() { return db.integer("SELECT count(*) FROM reminders"); }
    // The lambda returns the set by value, so the tests compare a copy instead of holding on to
    // the shared bar state.
    std::set<std::pair<ChatHitKind, std::int64_t>> undoable() {
        return with_chat_bar([](ChatBarState& bar) { return bar.undoable; });
    }
    // The answer is passed as raw text, which lets a test supply values that the reader must
    // refuse, such as the time "24:00".
    void script_reminder(const std::string& answer) {
        set_scenario({{"schema_answers", {{"promemoria", answer}}}});
    }

    // Id of the latest message sent; the results event for that message must carry the same
    // number.
    std::uint64_t last_id = 0;
};

TEST_F(ReminderHandlers, AReminderReadByTheRulesIsStoredWithItsCard) {
    const HandlerAnswer answer = remind("Ricordami domani alle 9 di chiamare Ferlandi!!");
    EXPECT_EQ(answer.outcome, ChatOutcome::answer("Ok: giovedì 8 ottobre alle 9:00 — chiamare Ferlandi."));
    EXPECT_EQ(answer.copy, std::nullopt);
    // The command, the date words and the closing "!!" are gone from the stored text, and the hour
    // 9 is padded to 09:00 here while the sentence says 9:00.
    EXPECT_EQ(db.column("SELECT due_date || ' ' || due_time || ' ' || text || ' ' || origin FROM reminders"),
              std::vector<std::string>{"2026-10-08 09:00 chiamare Ferlandi chat"});
    const std::int64_t id = db.integer("SELECT id FROM reminders");

    const auto results = sent("kessa://chat-results");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["id"], last_id);
    EXPECT_EQ(results[0]["searching"], false);
    ASSERT_EQ(results[0]["hits"].size(), 1u);
    const auto& hit = results[0]["hits"][0];
    EXPECT_EQ(hit["kind"], "reminder");
    EXPECT_EQ(hit["id"], id);
    EXPECT_EQ(hit["title"], "chiamare Ferlandi");
    EXPECT_EQ(hit["detail"], "Scadenza · giovedì 8 ottobre alle 9:00");
    EXPECT_EQ(hit["date"], "2026-10-08");
    EXPECT_EQ(undoable(), (std::set<std::pair<ChatHitKind, std::int64_t>>{{ChatHitKind::Reminder, id}}));
    EXPECT_TRUE(chat_bodies().empty());  // the rules were enough

    // A whole-day reminder in English.
    set_ui_language(UiLanguage::English);
    // The language is switched before the call because the sentence and the card detail are worded
    // while the handler runs.
    const HandlerAnswer english = remind("remind me on October 13 to call Lumardi");
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(english.outcome, ChatOutcome::answer("OK: Tuesday 13 October — call Lumardi."));
    EXPECT_EQ(sent("kessa://chat-results").back()["hits"][0]["detail"], "Reminder · Tuesday 13 October");
    // A reminder without a time stores NULL; coalesce turns it into "-", which an empty string
    // would not give. The descending order picks this second row.
    EXPECT_EQ(db.text("SELECT coalesce(due_time, '-') FROM reminders ORDER BY id DESC LIMIT 1"), "-");
}

TEST_F(ReminderHandlers, RefusalsStoreNothing) {
    // One message for each reason to refuse: a repetition, a time that has gone (9:00 against
    // 10:30), and a valid date with nothing to be reminded of.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ricordami ogni lunedì di pagare",
         "I promemoria che si ripetono non li so ancora fare: dimmi un giorno solo e lo segno."},
        {"ricordami oggi alle 9 di pagare", "Quel momento è già passato: dimmi un giorno o un'ora da adesso in poi."},
        {"ricordami domani alle 9", "Cosa devo ricordarti? Prova con «ricordami domani alle 9 di chiamare Ferlandi»."},
    };
    for (const auto& [message, sentence] : cases) {
        EXPECT_EQ(remind(message).outcome, ChatOutcome::failure(sentence)) << message;
    }
    EXPECT_EQ(reminder_count(), 0);
    EXPECT_TRUE(sent("kessa://chat-results").empty());
    EXPECT_TRUE(undoable().empty());
    EXPECT_TRUE(chat_bodies().empty());
}

TEST_F(ReminderHandlers, WithoutAModelAnUndatedReminderAsksToRephrase) {
    // With this model size in the settings no request goes out at all, so a date the rules cannot
    // read ends in the request to rephrase.
    set_settings([](settings::Config& c) { c.model.size = 1; });
    EXPECT_EQ(remind("ricordami a fine mese di pagare l'affitto").outcome, ChatOutcome::failure(kDateSentence));
    EXPECT_TRUE(model_requests().empty());
    EXPECT_EQ(reminder_count(), 0);
}

TEST_F(ReminderHandlers, TheModelDatesWhatTheRulesCannot) {
    state();
    const std::string message = "ricordami a fine mese di pagare l'affitto";
    script_reminder(R"({"data":"2026-10-31","ora":"09:30","testo":"pagare l'affitto"})");
    EXPECT_EQ(remind(message).outcome, ChatOutcome::answer("Ok: sabato 31 ottobre alle 9:30 — pagare l'affitto."));
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The request is built from the message and today's date, which is what lets «fine mese»
    // become 31 October.
    EXPECT_EQ(bodies[0], reminder_request(message, kNow.date));
    EXPECT_EQ(db.column("SELECT due_date || ' ' || due_time || ' ' || text || ' ' || origin FROM reminders"),
              std::vector<std::string>{"2026-10-31 09:30 pagare l'affitto chat"});
    EXPECT_EQ(sent("kessa://chat-results").size(), 1u);

    // Today without a time is kept; today at a time already gone is past.
    script_reminder(R"({"data":"2026-10-07","ora":null,"testo":"pagare"})");
    EXPECT_TRUE(remind(message).outcome.is_answer());
    script_reminder(R"({"data":"2026-10-07","ora":"08:00","testo":"pagare"})");
    EXPECT_EQ(remind(message).outcome,
              ChatOutcome::failure("Quel momento è già passato: dimmi un giorno o un'ora da adesso in poi."));
    // The two rows are the one for 31 October and the whole-day one for today; the 08:00 answer
    // added none.
    EXPECT_EQ(reminder_count(), 2);
}

TEST_F(ReminderHandlers, AModelAnswerThatDoesNotReadIsRefused) {
    state();
    const std::string message = "ricordami a fine mese di pagare l'affitto";
    // The date is good, but an hour of 24 makes the whole answer invalid. The user gets the
    // general date sentence and the log names the exact cause.
    script_reminder(R"({"data":"2026-10-31","ora":"24:00","testo":"pagare"})");
    EXPECT_EQ(remind(message).outcome, ChatOutcome::failure(kDateSentence));
    EXPECT_TRUE(logged(LogLevel::Warn, "chat: promemoria: risposta del modello non valida: ora non valida: 24:00"));

    // Nothing is left of the text once blanks and the full stop are stripped. As the date was
    // readable, the refusal asks what to remember and not when.
    script_reminder(R"({"data":"2026-10-31","ora":null,"testo":" . "})");
    EXPECT_EQ(remind(message).outcome,
              ChatOutcome::failure("Cosa devo ricordarti? Prova con «ricordami domani alle 9 di chiamare Ferlandi»."));

    // Unscripted, the stand-in answers the schema's smallest instance: an empty date.
    set_scenario(nlohmann::json::object());
    EXPECT_EQ(remind(message).outcome, ChatOutcome::failure(kDateSentence));
    EXPECT_TRUE(logged(LogLevel::Warn, "chat: promemoria: risposta del modello non valida: data non valida"));

    // A failed request gets a different sentence from an unreadable answer: trying again may help
    // here, while rewording would not.
    set_scenario({{"http_status", 500}, {"http_body", R"({"error":{"code":500}})"}});
    EXPECT_EQ(remind(message).outcome, ChatOutcome::failure("Ho perso il filo: riprova tra poco."));
    EXPECT_TRUE(std::ranges::any_of(messages(LogLevel::Warn), [](const std::string& line) {
        return line.starts_with("chat: promemoria dal modello: ");
    }));
    // Checked last so that it covers all four attempts above.
    EXPECT_EQ(reminder_count(), 0);
    EXPECT_TRUE(sent("kessa://chat-results").empty());
}

TEST_F(ReminderHandlers, WithoutAnArchiveNothingIsShownOrRemembered) {
    const std::string archive_off = "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.";
    EXPECT_EQ(remind("ricordami domani alle 9 di chiamare Ferlandi", false).outcome, ChatOutcome::failure(archive_off));
    EXPECT_EQ(note("codice del portone 4512", false).outcome, ChatOutcome::failure(archive_off));
    EXPECT_TRUE(sent("kessa://chat-results").empty());
    EXPECT_TRUE(undoable().empty());
}

TEST_F(ReminderHandlers, NotesAreStoredWithAShortCardOrRefusedByTheArchive) {
    EXPECT_EQ(note(std::string(1200, 'n')).outcome, ChatOutcome::failure("La nota deve avere da 1 a 1000 caratteri."));
    EXPECT_TRUE(sent("kessa://chat-results").empty());

    std::string text;
    // Each word takes 8 characters, so the loop stops at 63 words, or 504 characters, and the
    // resize cuts that to 500. It is plain ASCII, so bytes and characters agree.
    for (int i = 0; text.size() < 500; ++i) text += "parola" + std::to_string(i % 10) + " ";
    text.resize(500);
    EXPECT_EQ(note(text).outcome, ChatOutcome::answer("Annotato."));
    const std::int64_t id = db.integer("SELECT id FROM notes");
    const auto results = sent("kessa://chat-results");
    ASSERT_EQ(results.size(), 1u);
    const auto& hit = results[0]["hits"][0];
    EXPECT_EQ(hit["kind"], "note");
    EXPECT_EQ(hit["id"], id);
    // Character 160 is the blank after the twentieth word, so the expected title has a blank
    // before the ellipsis. The cut does not trim it.
    EXPECT_EQ(hit["title"], text.substr(0, 160) + "…");
    EXPECT_EQ(hit["detail"], "Nota");
    // A note has no due date, so its card carries the day it was written, taken from the pinned
    // clock.
    EXPECT_EQ(hit["date"], "2026-10-07");
    EXPECT_EQ(undoable(), (std::set<std::pair<ChatHitKind, std::int64_t>>{{ChatHitKind::Note, id}}));
}

}  // namespace
}  // namespace brivo::chat
