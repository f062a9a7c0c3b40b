/*
 * Checks the notices for single reminders: which one is due at a given time, how its line reads,
 * and how the told level moves so that it is not told twice. Most tests write reminders into the
 * archive, set the fake clock and run passes of the job, one notice at a time. Notices that go
 * unconfirmed are kept in a shared list for one repeat, and the tests follow its size. A late
 * reminder tied to a document is put as a question instead of a bubble. Those tests answer from
 * the main thread while the notice waits on another.
 */
#include "unit/notices/notices_fixture.h"

#include "common/utf8.h"
#include "unit/ask/unanswered.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brivo::notices {
namespace {

using testing::eventually;
using testing::NoticesFixture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Date kToday{2026, 3, 17};
constexpr Date kTomorrow{2026, 3, 18};

// With today's briefing recorded, a pass goes straight to the due step; otherwise the briefing
// would speak first and change the told levels.
class ReminderNotices : public NoticesFixture {
protected:
    // Every pass here follows a briefing already given today.
    ReminderNotices() { EXPECT_TRUE(store::set_last_brief(*store, "2026-03-17")); }
    std::size_t unconfirmed() {
        std::lock_guard lock(notices.unconfirmed.mutex);
        return notices.unconfirmed.entries.size();
    }
};

TEST_F(ReminderNotices, TheKindsAndTheirLines) {
    struct Case {
        const char* name;
        Date date;
        std::optional<std::string> time;
        int told_before;
        int hour, minute;
        UiLanguage language;
        std::optional<std::string> line;  // none: no notice
        int told_after;
    };
    // The told level says which notice was last given: 0 none, 1 the day before, 2 on the day, 3
    // late. A row expects a line only when the notice due now has not been covered. A reminder
    // told the day before is not told again as late, and one from 14 February, 31 days before 17
    // March, stays silent at 0.
    const Case cases[] = {
        {"tomorrow at 10", kTomorrow, "10:00", 0, 8, 30, UiLanguage::Italian, "Domani alle 10:00: dentista", 1},
        {"tomorrow at 10, English", kTomorrow, "10:00", 0, 8, 30, UiLanguage::English, "Tomorrow at 10:00: dentista", 1},
        {"tomorrow, whole day", kTomorrow, std::nullopt, 0, 9, 0, UiLanguage::English, "Due tomorrow: dentista", 1},
        {"on the day before its time", kToday, "10:00", 1, 9, 59, UiLanguage::Italian, std::nullopt, 1},
        {"on the day at its time", kToday, "10:00", 1, 10, 0, UiLanguage::Italian, "Promemoria delle 10:00: dentista",
         2},
        {"on the day, English", kToday, "10:00", 0, 10, 5, UiLanguage::English, "Reminder for 10:00: dentista", 2},
        {"today, whole day", kToday, std::nullopt, 0, 8, 30, UiLanguage::Italian, "Oggi scade: dentista", 2},
        {"today, whole day, English", kToday, std::nullopt, 0, 8, 30, UiLanguage::English, "Due today: dentista", 2},
        {"before from_time", kToday, std::nullopt, 0, 8, 29, UiLanguage::Italian, std::nullopt, 0},
        {"already told today", kToday, std::nullopt, 2, 9, 0, UiLanguage::Italian, std::nullopt, 2},
        {"three days ago", Date{2026, 3, 5}, std::nullopt, 0, 9, 0, UiLanguage::Italian,
         "È scaduto il 05/03: dentista", 3},
        {"three days ago, English", Date{2026, 3, 5}, std::nullopt, 0, 9, 0, UiLanguage::English,
         "Was due on 5 Mar: dentista", 3},
        {"late with a time", Date{2026, 3, 5}, "18:15", 0, 9, 0, UiLanguage::English,
         "Reminder for 5 Mar at 18:15: dentista", 3},
        {"late, told the day before", Date{2026, 3, 5}, std::nullopt, 1, 9, 0, UiLanguage::Italian, std::nullopt, 1},
        {"31 days ago", Date{2026, 2, 14}, std::nullopt, 0, 9, 0, UiLanguage::Italian, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the archive and the recorded bubble lines are emptied
        // before each.
        db.exec("DELETE FROM reminders");
        shell->clear_records();
        set_ui_language(c.language);
        // The spaces around the text are deliberate: the expected lines have it trimmed.
        const auto id = add(c.date, c.time, "  dentista ", c.told_before);
        at(kToday, c.hour, c.minute);
        pass();
        read_lines();
        if (c.line) {
            EXPECT_EQ(said(), std::vector<std::string>{*c.line});
        } else {
            EXPECT_TRUE(said().empty());
        }
        EXPECT_EQ(told(id), c.told_after);
    }
    set_ui_language(UiLanguage::Italian);
}

// Both are due at the same minute, and the lower id goes first. The other keeps its level of 0 and
// so is picked up by the next pass.
TEST_F(ReminderNotices, OnePerPassSmallerIdFirst) {
    const auto first = add(kToday, "09:00", "uno");
    const auto second = add(kToday, "09:00", "due");
    at(kToday, 9, 0);
    pass();
    EXPECT_EQ(told(first), 2);
    EXPECT_EQ(told(second), 0);
    EXPECT_TRUE(logged(LogLevel::Info, fmt::format("scadenza {} (Day)", first)));
    at(kToday, 9, 1);
    pass();
    EXPECT_EQ(told(second), 2);
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{"Promemoria delle 09:00: uno", "Promemoria delle 09:00: due"}));
    EXPECT_EQ(sent("kessa://say")[0]["ttl_ms"], 12000);
}

// The repeat comes 600 s after the notice: at 599 s nothing happens, and one second later the same
// line is said again. The entry then leaves the list, so even an hour later there is no third.
TEST_F(ReminderNotices, AnUnconfirmedDayNoticeIsRepeatedOnce) {
    const auto id = add(kToday, std::nullopt, "bolletta");
    at(kToday, 9, 0);
    pass();
    EXPECT_EQ(unconfirmed(), 1u);
    clock->advance(599s);
    pass();
    EXPECT_EQ(said().size(), 1u);
    clock->advance(1s);
    pass();
    EXPECT_EQ(said(), (std::vector<std::string>{"Oggi scade: bolletta", "Oggi scade: bolletta"}));
    EXPECT_TRUE(logged(LogLevel::Info, fmt::format("scadenza {} ripetuta: non confermata", id)));
    EXPECT_EQ(unconfirmed(), 0u);
    clock->advance(3600s);
    pass();
    EXPECT_EQ(said().size(), 2u);
}

// An open chat only puts the repeat off: 700 s have passed, but the entry stays in the list.
// Deleting the reminder drops the entry without a word, even though the chat is closed by then.
TEST_F(ReminderNotices, NoRepeatWhileTheChatIsOpenAndNoneForADeletedReminder) {
    const auto id = add(kToday, std::nullopt, "bolletta");
    at(kToday, 9, 0);
    pass();
    clock->advance(700s);
    shell->add_window("chat", pet::FakeWindow{});
    pass();
    EXPECT_EQ(said().size(), 1u);
    EXPECT_EQ(unconfirmed(), 1u);
    shell->remove_window("chat");
    ASSERT_TRUE(store::soft_delete_reminder(*store, id));
    pass();
    EXPECT_EQ(unconfirmed(), 0u);
    EXPECT_EQ(said().size(), 1u);
}

TEST_F(ReminderNotices, AFailedToldMarkGivesNoNotice) {
    const auto id = add(kToday, std::nullopt, "bolletta");
    // Makes every later change of the told column fail. It has to come after add, which updates
    // that column itself.
    db.exec("CREATE TRIGGER no_told BEFORE UPDATE OF told ON reminders BEGIN SELECT RAISE(ABORT, 'bloccato'); END");
    at(kToday, 9, 0);
    pass();
    // The mark is written before the notice is given. The other order would repeat the same notice
    // at each pass for as long as the write fails.
    EXPECT_TRUE(said().empty());
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(fmt::format("scadenza {}: archivio: ", id))) << warnings[0];
}

TEST(ReminderLine, CutsTheTextToFitAndKeepsTheFolder) {
    set_ui_language(UiLanguage::Italian);
    store::DueReminder r;
    r.text = std::string(200, 'a');
    const auto line = reminder_line(r, DueNoticeKind::Day);
    // The limit counts characters, not bytes: 12 for the opening words, 147 of the text and one
    // ellipsis make 160, though the ellipsis alone takes three bytes.
    EXPECT_EQ(utf8::count_chars(line), 160u);
    EXPECT_EQ(line, "Oggi scade: " + std::string(147, 'a') + "…");
    r.text = "Bolletta luce";
    r.folder = "Riordinati/fatture";
    EXPECT_EQ(reminder_line(r, DueNoticeKind::Day), "Oggi scade: Bolletta luce (Riordinati/fatture)");
    // The folder is never cut, only the text gives way. Here nothing but the ellipsis is left of
    // it, and the line still grows to 186 characters: 12 + 1 + 2 + 170 + 1.
    r.folder = std::string(170, 'f');
    EXPECT_EQ(reminder_line(r, DueNoticeKind::Day), "Oggi scade: … (" + std::string(170, 'f') + ")");
}

class NoticeQuestion : public ReminderNotices {
protected:
    fs::path folder = dir / "Riordinati" / "fatture";
    // Ties together the three things a document notice needs: a document in the archive, its file
    // on disk, and a reminder pointing to it. The date is a week before kToday, so the reminder is
    // late and gets a question.
    std::int64_t linked_reminder() {
        std::filesystem::create_directories(folder);
        document = add_document(folder, "bolletta.pdf");
        dir.write("Riordinati/fatture/bolletta.pdf", "%PDF");
        const auto id = add(Date{2026, 3, 10}, std::nullopt, "Pagare <b>luce</b>");
        db.exec(fmt::format("UPDATE reminders SET document_id = {} WHERE id = {}", document, id));
        return id;
    }
    bool question_shown() {
        // The question is put from another thread, so the test waits for it to appear.
        return eventually([&] { return ask::get_pending_ask(*ask_state).has_value(); });
    }
    std::int64_t document = 0;
};

TEST_F(NoticeQuestion, AnOverdueDocumentReminderIsAskedAndOpensTheDocument) {
    const auto id = linked_reminder();
    at(kToday, 9, 0);
    pass();
    ASSERT_TRUE(question_shown());
    // Taken as a copy, since the pending question goes away once it is answered.
    const auto question = *ask::get_pending_ask(*ask_state);
    EXPECT_EQ(question.text, "È scaduto il 10/03: Pagare <b>luce</b> (Riordinati/fatture)");
    ASSERT_EQ(question.actions.size(), 2u);
    EXPECT_EQ(question.actions[0], ask::ask_button("open", "Apri documento"));
    EXPECT_EQ(question.actions[1], ask::ask_button("no", "Ok"));
    // The reminder is already marked as late while the question is still open, so a pass in the
    // meantime would not bring it again.
    EXPECT_EQ(told(id), 3);
    ASSERT_TRUE(ask::answer_ask(*ask_state, question.id, "open"));
    ASSERT_TRUE(eventually([&] { return !platform.script().opened_paths.empty(); }));
    EXPECT_EQ(platform.script().opened_paths[0], folder / "bolletta.pdf");
    // The pet reads it: the question's task is over (it used the fixture up to here).
    EXPECT_TRUE(eventually([&] {
        const auto anims = sent("kessa://anim");
        return std::ranges::any_of(anims, [](const nlohmann::json& a) { return a["anim"] == "read"; });
    }));
    EXPECT_TRUE(said().empty());
}

TEST_F(NoticeQuestion, OpeningAGoneFileTellsWhy) {
    linked_reminder();
    fs::remove(folder / "bolletta.pdf");
    // The task blocks until the question is answered, so it runs on its own thread and the test
    // answers from here. The join comes before the checks, which read what the task did.
    std::thread task([&] { reminder_notice_task(app, *state, notices, "riga", 1, true, document); });
    ASSERT_TRUE(question_shown());
    ASSERT_TRUE(ask::answer_ask(*ask_state, 1, "open"));
    task.join();
    EXPECT_EQ(said(), std::vector<std::string>{"Il file non c'è più: forse l'hai spostato o rinominato."});
    EXPECT_EQ(sent("kessa://say")[0]["mood"], "error");
    EXPECT_EQ(sent("kessa://say")[0]["ttl_ms"], 6000);
    // Opening counts as a confirmation even though the file is gone: a repeat was allowed, yet
    // nothing is put in the list.
    EXPECT_EQ(unconfirmed(), 0u);
}

// Only a question left without an answer may be repeated, and only if the caller allows it. Ok
// confirms the notice, so it leaves no entry either way.
TEST_F(NoticeQuestion, OkAndNoAnswer) {
    linked_reminder();
    struct Case {
        const char* name;
        std::optional<const char*> answer;  // none: the 60 s pass
        bool repeat;
        std::size_t unconfirmed_after;
    };
    const Case cases[] = {
        {"Ok", "no", true, 0},
        {"no answer, repeat", std::nullopt, true, 1},
        {"no answer, no repeat", std::nullopt, false, 0},
    };
    // The rows share one ask state, whose question ids count up from 1, so the id to answer is the
    // number of questions put so far.
    std::uint64_t question = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.unconfirmed.entries.clear();
        std::thread task([&] { reminder_notice_task(app, *state, notices, "riga", 7, c.repeat, document); });
        ASSERT_TRUE(question_shown());
        ++question;
        if (c.answer) {
            ASSERT_TRUE(ask::answer_ask(*ask_state, question, *c.answer));
        } else {
            ASSERT_TRUE(ask::testing::leave_unanswered(*ask_state, *clock));
        }
        // The entry is added by the task itself, so the list can be read only once the thread has
        // ended.
        task.join();
        EXPECT_EQ(unconfirmed(), c.unconfirmed_after);
        EXPECT_TRUE(platform.script().opened_paths.empty());
    }
}

TEST_F(NoticeQuestion, WhenTheQuestionCannotBePutTheBubbleTellsIt) {
    ask::clear_ask_state_for_tests();
    // No question means no waiting, so the task can run on the test's own thread. The bubble takes
    // over with the same line, and since nobody confirmed it the notice is listed for a repeat.
    reminder_notice_task(app, *state, notices, "È scaduto il 10/03: luce", 7, true, 1);
    EXPECT_EQ(said(), std::vector<std::string>{"È scaduto il 10/03: luce"});
    EXPECT_TRUE(logged(LogLevel::Warn, "scadenza 7: stato delle domande assente"));
    EXPECT_EQ(unconfirmed(), 1u);
}

}  // namespace
}  // namespace brivo::notices
