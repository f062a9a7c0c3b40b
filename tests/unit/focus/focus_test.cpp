/*
 * Runs the focus timer through its phases on a fake clock and checks what the pet says, shows,
 * logs and asks. A test starts a run, then moves the clock and calls the focus step by hand; when
 * a phase's time is up, a question opens, and its answer picks the next phase. Questions are
 * handled on other threads, so tests wait for a window, a spoken line or a log line before
 * checking what follows from it. The ask state and the focus state are registered for the whole
 * process and cleared after each test. The label and text tests need no pet, but switch the
 * process's language and put Italian back.
 */
#include "focus/focus.h"

#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "support/eventually.h"
#include "unit/ask/unanswered.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace brivo::focus {
namespace {

using namespace std::chrono_literals;
using ask::ask_button;
using ask::AskButton;

using brivo::testing::eventually;

// The focus timer on the fake pet, with the real ask facility on the fake shell.
class Focus : public pet::testing::PetFixture {
protected:
    // Both states are members with initialisers, so they exist before this body registers them,
    // and the clock comes from the base class, built earlier still.
    Focus() {
        ask::register_ask_state(asks);
        register_focus_state(state);
        app.focus_is_working = [] { return focus_is_working(); };
        app.refresh_tray_menu = [this] { ++tray_refreshes; };
    }
    ~Focus() override {
        {
            std::lock_guard lock(asks->mutex);
            asks->answer.reset();
        }
        // Let every question task finish before the fixture goes.
        eventually([&] { return !shell->window_exists("ask") && quiet_for_a_moment(); });
        // Cleared only after the wait, so that a task still ending finds the states registered.
        ask::clear_ask_state_for_tests();
        clear_focus_state_for_tests();
    }
    // True when 30 ms pass without a new log line and ask_lock is free. The count is taken again
    // after getting the lock, so lines logged while waiting for it give false, and the caller's
    // eventually tries again.
    bool quiet_for_a_moment() {
        const std::size_t before = log_count();
        std::this_thread::sleep_for(30ms);
        std::lock_guard wait(asks->ask_lock);
        return log_count() == before;
    }

    // The focus step at each 5 s tick for `seconds`.
    void run_for(std::uint64_t seconds) {
        // The clock moves before each step, so the last step falls exactly on `seconds` when that
        // is a multiple of 5; other values round up. run_for(1495) makes 299 steps, and a further
        // run_for(5) makes the one at 1500.
        for (std::uint64_t s = 0; s < seconds; s += 5) {
            clock->advance(5s);
            focus_step(app);
        }
    }
    // Waits for both the pending question and its window, since one can be there before the other.
    // Gives nullopt if they don't come in time, so callers assert on the result before using it.
    std::optional<ask::Question> question_shown() {
        if (!eventually([&] { return ask::get_pending_ask(*asks).has_value() && shell->window_exists("ask"); })) {
            return std::nullopt;
        }
        return ask::get_pending_ask(*asks);
    }
    // A failed ASSERT here leaves only this helper, not the test. On return the question is gone,
    // but the phase it leads to may not have begun: callers wait for the next spoken line before
    // checking the phase.
    void answer(std::string_view action) {
        const auto question = question_shown();
        ASSERT_TRUE(question);
        ASSERT_TRUE(ask::answer_ask(*asks, question->id, action));
        ASSERT_TRUE(eventually([&] { return !ask::get_pending_ask(*asks); }));
    }
    // The lines said in the bubble, in order.
    std::vector<std::string> said() {
        std::vector<std::string> texts;
        for (const auto& payload : sent("kessa://say")) texts.push_back(payload["text"]);
        return texts;
    }
    // Looks at the last line only. If the same text was already last, it returns true at once and
    // proves nothing new.
    bool said_eventually(const std::string& text) {
        return eventually([&] {
            const auto lines = said();
            return !lines.empty() && lines.back() == text;
        });
    }
    // Needs at least one animation sent since the records were last cleared, as back() on an empty
    // list is undefined.
    std::string last_anim() { return sent("kessa://anim").back()["anim"]; }
    // Takes the mutex because an answer can change the phase on another thread while the test
    // reads it.
    FocusPhase phase() {
        std::lock_guard lock(state->mutex);
        return state->phase;
    }
    // Keeps the lines of the focus run alone, so tests can compare the whole list without entries
    // from the pet or the ask code.
    std::vector<std::string> focus_logs(LogLevel level) {
        std::vector<std::string> texts;
        for (const auto& line : logs(level)) {
            if (line.target == "brivo_lib::focus::run") texts.push_back(line.message);
        }
        return texts;
    }

    std::shared_ptr<ask::AskState> asks = std::make_shared<ask::AskState>();
    std::shared_ptr<FocusState> state = make_focus_state(*clock);
    int tray_refreshes = 0;
};

TEST_F(Focus, DefaultRunThroughFocusBreakAndBackToWork) {
    start_focus(app, std::nullopt);
    EXPECT_EQ(said(), std::vector<std::string>{"Concentrazione: 25 minuti. Io leggo qui accanto."});
    EXPECT_EQ(sent("kessa://say").back()["ttl_ms"], 8000);
    EXPECT_EQ(last_anim(), "read");
    EXPECT_EQ(focus_logs(LogLevel::Info), std::vector<std::string>{"concentrazione: Work { minutes: 25 }"});
    EXPECT_EQ(tray_refreshes, 1);

    // 25 minutes are 1500 s: at 1495 the phase must still be running with no question open, and
    // the next tick ends it.
    run_for(1495);
    EXPECT_EQ(phase(), FocusPhase::Focus);
    EXPECT_FALSE(ask::get_pending_ask(*asks));
    run_for(5);
    auto question = question_shown();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "Fatto: 25 minuti. Pausa di 5 minuti?");
    EXPECT_EQ(question->actions, (std::vector{ask_button("break", "Pausa"), ask_button("again", "Ancora 25"),
                                              ask_button("stop", "Basta")}));
    EXPECT_EQ(last_anim(), "idle");
    // No phase is counting down while the question waits for its answer, so the label has no
    // minutes.
    EXPECT_EQ(focus_item_label(app), "Interrompi concentrazione");

    answer("break");
    ASSERT_TRUE(said_eventually("Pausa di 5 minuti."));
    EXPECT_EQ(sent("kessa://say").back()["ttl_ms"], 5000);
    EXPECT_EQ(phase(), FocusPhase::Break);
    EXPECT_EQ(focus_item_label(app), "Interrompi concentrazione (5 min)");

    // The 5 minutes of the break, in 60 steps.
    run_for(300);
    question = question_shown();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "Si riparte?");
    EXPECT_EQ(question->actions, (std::vector{ask_button("resume", "Riparti"), ask_button("stop", "Basta")}));
    answer("resume");
    ASSERT_TRUE(said_eventually("Concentrazione: 25 minuti. Io leggo qui accanto."));
    EXPECT_EQ(phase(), FocusPhase::Focus);
    // The whole run in order: each change of phase and each question logs one Info line, and
    // nothing else does.
    EXPECT_EQ(focus_logs(LogLevel::Info),
              (std::vector<std::string>{"concentrazione: Work { minutes: 25 }",
                                        "concentrazione: AskBreak { text: \"Fatto: 25 minuti. Pausa di 5 minuti?\" }",
                                        "concentrazione: Break { minutes: 5 }",
                                        "concentrazione: AskResume { text: \"Si riparte?\" }",
                                        "concentrazione: Work { minutes: 25 }"}));
}

TEST_F(Focus, ConfiguredLengthsAreLimited) {
    struct Case {
        std::uint32_t minutes;
        std::uint32_t break_minutes;
        std::uint64_t focus_seconds;
        const char* start_line;
        const char* question;
        const char* again;
    };
    // Focus is held to 1 to 180 minutes and the break to 1 to 60. So 0 becomes 1 minute, or 60 s,
    // 500 becomes 180 minutes, or 10,800 s, and a break of 90 becomes 60. Spoken line, question
    // and button all show the limited number, not the configured one.
    const Case cases[] = {
        {0, 5, 60, "Concentrazione: 1 minuto. Io leggo qui accanto.", "Fatto: 1 minuto. Pausa di 5 minuti?", "Ancora 1"},
        {500, 90, 10800, "Concentrazione: 180 minuti. Io leggo qui accanto.", "Fatto: 180 minuti. Pausa di 60 minuti?",
         "Ancora 180"},
        {25, 0, 1500, "Concentrazione: 25 minuti. Io leggo qui accanto.", "Fatto: 25 minuti. Pausa di 1 minuto?",
         "Ancora 25"},
    };
    for (const Case& c : cases) {
        config.focus = settings::FocusConfig{c.minutes, c.break_minutes};
        start_focus(app, std::nullopt);
        EXPECT_EQ(said().back(), c.start_line);
        // Stops one tick short of the end: for the 1-minute row, 55 s is still focus and the step
        // at 60 asks.
        run_for(c.focus_seconds - 5);
        EXPECT_EQ(phase(), FocusPhase::Focus) << c.minutes;
        run_for(5);
        const auto question = question_shown();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text, c.question);
        // The second button is the one that repeats the focus phase and names its length.
        EXPECT_EQ(question->actions.at(1).label, c.again);
        answer("stop");
        ASSERT_TRUE(said_eventually("Va bene, mi fermo qui."));
        clock->advance(5s);  // read before the next start's line
    }
}

TEST_F(Focus, APhaseThatEndsDuringASleepEndsAtTheFirstTickAfter) {
    start_focus(app, std::nullopt);
    run_for(600);
    // After 600 s, 900 remain. Only the wall clock jumps, by 3600 s, so the single step below sees
    // the end only if the timer also goes by wall time.
    clock->set_wall(clock->wall_now() + 3600s);  // the monotonic clock stood still
    focus_step(app);
    const auto question = question_shown();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "Fatto: 25 minuti. Pausa di 5 minuti?");
}

TEST_F(Focus, NoAnswerStopsTheRun) {
    start_focus(app, std::nullopt);
    run_for(1500);
    ASSERT_TRUE(question_shown());
    // Running out of time counts as the stop button: the same closing line, and back to idle.
    ASSERT_TRUE(ask::testing::leave_unanswered(*asks, *clock));
    ASSERT_TRUE(said_eventually("Va bene, mi fermo qui."));
    EXPECT_EQ(phase(), FocusPhase::Idle);
    EXPECT_EQ(focus_item_label(app), "Concentrazione 25 min");
}

TEST_F(Focus, TogglingWhileTheQuestionIsOpenStopsAndTheLateAnswerIsStale) {
    start_focus(app, std::nullopt);
    run_for(1500);
    const auto question = question_shown();
    ASSERT_TRUE(question);
    toggle_focus(app);
    EXPECT_EQ(said().back(), "Concentrazione interrotta.");
    ASSERT_TRUE(eventually([&] { return !shell->window_exists("ask"); }));
    // The stop has already withdrawn the question, so its id no longer takes an answer.
    EXPECT_FALSE(ask::answer_ask(*asks, question->id, "again"));
    // The question's task still ends, with Stop as its result. By then the run it belonged to is
    // over, so it only logs this and leaves phase and bubble alone; otherwise a second closing
    // line would follow.
    ASSERT_TRUE(eventually([&] {
        const auto lines = focus_logs(LogLevel::Debug);
        return !lines.empty() && lines.back() == "concentrazione: risposta Stop non più attuale";
    }));
    EXPECT_EQ(phase(), FocusPhase::Idle);
    EXPECT_EQ(said().back(), "Concentrazione interrotta.");
    EXPECT_EQ(focus_item_label(app), "Concentrazione 25 min");
}

TEST_F(Focus, AQuestionThatWaitedWhileTheRunChangedIsNeverShown) {
    start_focus(app, std::nullopt);
    // Leaves 50 s of focus, less than the 60 s for which the other question stays open, so that
    // question is still up when the phase ends.
    run_for(1450);
    // Another question, shown less than its 60 s before the focus phase ends.
    auto other = std::async(std::launch::async, [&] {
        // ask blocks until it is answered, so it needs its own thread.
        return ask::ask(app, "Altro?", {ask_button("yes", "Sì")});
    });
    // The other question must be up before the clock moves on, or the end-of-focus question could
    // take its turn first.
    ASSERT_TRUE(question_shown());
    run_for(50);  // the end-of-focus question waits for its turn
    EXPECT_TRUE(stop_focus(app));
    // Id 1 is the first question asked of this test's fresh state. Answering it gives the turn to
    // the waiting one, whose run was stopped meanwhile.
    ASSERT_TRUE(ask::answer_ask(*asks, 1, "yes"));
    EXPECT_EQ(other.get(), ask::AskOutcome(std::optional<std::string>("yes")));
    ASSERT_TRUE(eventually([&] {
        const auto lines = focus_logs(LogLevel::Debug);
        return !lines.empty() && lines.back() == "concentrazione: risposta Stop non più attuale";
    }));
    // One event, for the other question: the late one never reached the window.
    EXPECT_EQ(sent("kessa://ask").size(), 1u);
    EXPECT_EQ(said().back(), "Concentrazione interrotta.");
}

TEST_F(Focus, StartingFromTheChatWhileActiveRestartsWithItsMinutes) {
    start_focus(app, std::nullopt);
    run_for(600);
    start_focus(app, 10);
    EXPECT_EQ(said().back(), "Concentrazione: 10 minuti. Io leggo qui accanto.");
    EXPECT_EQ(focus_item_label(app), "Interrompi concentrazione (10 min)");
    // The new run counts from its own start. Only 1200 s have passed in all, short of the first
    // run's 1500, so this question can come only from the 10 minutes.
    run_for(600);
    ASSERT_TRUE(question_shown());
    EXPECT_EQ(ask::get_pending_ask(*asks)->text, "Fatto: 10 minuti. Pausa di 5 minuti?");
}

TEST_F(Focus, StopWithNothingActiveSaysNothing) {
    EXPECT_FALSE(stop_focus(app));
    EXPECT_TRUE(said().empty());
    EXPECT_TRUE(focus_logs(LogLevel::Info).empty());
    // The tray is refreshed even when there was nothing to stop.
    EXPECT_EQ(tray_refreshes, 1);
    // With no state registered, stopping and toggling do nothing, and the label falls back to its
    // idle text.
    clear_focus_state_for_tests();
    EXPECT_FALSE(stop_focus(app));
    toggle_focus(app);
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(focus_item_label(app), "Concentrazione 25 min");
}

TEST(FocusLabel, Texts) {
    struct Case {
        FocusView view;
        std::uint64_t now;
        std::uint32_t minutes;
        const char* it;
        const char* en;
    };
    // Minutes left are rounded up: an end at 161 seen at 100 leaves 61 s, shown as 2, while 220
    // leaves exactly 120 s, also 2. An end already past, 90 seen at 100, still shows 1. When the
    // third field is true the label offers to stop, without minutes.
    const Case cases[] = {
        {{FocusPhase::Idle, 0, false}, 100, 25, "Concentrazione 25 min", "Focus 25 min"},
        // The length a run will really have.
        {{FocusPhase::Idle, 0, false}, 100, 0, "Concentrazione 1 min", "Focus 1 min"},
        {{FocusPhase::Idle, 0, false}, 100, 500, "Concentrazione 180 min", "Focus 180 min"},
        {{FocusPhase::Idle, 0, true}, 100, 25, "Interrompi concentrazione", "Stop focus"},
        {{FocusPhase::Focus, 161, false}, 100, 25, "Interrompi concentrazione (2 min)", "Stop focus (2 min)"},
        {{FocusPhase::Focus, 105, false}, 100, 25, "Interrompi concentrazione (1 min)", "Stop focus (1 min)"},
        {{FocusPhase::Break, 90, false}, 100, 25, "Interrompi concentrazione (1 min)", "Stop focus (1 min)"},
        {{FocusPhase::Break, 770, false}, 100, 25, "Interrompi concentrazione (12 min)", "Stop focus (12 min)"},
        {{FocusPhase::Focus, 220, false}, 100, 25, "Interrompi concentrazione (2 min)", "Stop focus (2 min)"},
    };
    // Italian comes second, so each pass leaves the language that the other tests compare against.
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(focus_label_text(c.view, c.now, c.minutes), c.en);
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(focus_label_text(c.view, c.now, c.minutes), c.it);
    }
}

TEST(FocusTexts, MinutesInBothLanguages) {
    EXPECT_EQ(focus_minutes_text(1), "1 minuto");
    EXPECT_EQ(focus_minutes_text(25), "25 minuti");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(focus_minutes_text(1), "1 minute");
    EXPECT_EQ(focus_minutes_text(5), "5 minutes");
    set_ui_language(UiLanguage::Italian);
}

TEST_F(Focus, AFocusPhaseKeepsThePetQuietAndItsBreakDoesNot) {
    start_focus(app, std::nullopt);
    // Forgets what the start itself sent, so the empty list below speaks only of the sound played
    // here.
    shell->clear_records();
    clock->advance(10s);
    pet::play_sound(app, pet::Sound::Error);
    EXPECT_TRUE(sent("kessa://sound").empty());
    EXPECT_TRUE(pet::pet_is_busy(app));
    EXPECT_FALSE(ask::pet_available_for_notice(app));

    // With the 10 s above this makes 1500, the end of the focus phase.
    run_for(1490);
    answer("break");
    ASSERT_TRUE(said_eventually("Pausa di 5 minuti."));
    clock->advance(10s);
    shell->clear_records();
    pet::play_sound(app, pet::Sound::Error);
    EXPECT_EQ(sent("kessa://sound").size(), 1u);
    EXPECT_FALSE(pet::pet_is_busy(app));
    EXPECT_TRUE(ask::pet_available_for_notice(app));
}

TEST_F(Focus, TheFocusStepPutsAnIdlePetBackToReading) {
    start_focus(app, std::nullopt);
    struct Case {
        const char* name;
        pet::Anim anim;
        bool busy;
        bool chat;
        const char* expected;
    };
    // Only the first row is put back to reading. In the others the last animation stays the one
    // set just before the step, because the pet is busy, in a chat or already doing something.
    const Case cases[] = {
        {"idle", pet::Anim::Idle, false, false, "read"},
        {"busy", pet::Anim::Idle, true, false, "idle"},
        {"chat open", pet::Anim::Idle, false, true, "idle"},
        {"doing something", pet::Anim::Happy, false, false, "happy"},
    };
    for (const Case& c : cases) {
        pet::set_pet_anim(app, c.anim, pet::Facing::Keep, std::nullopt);
        change([&](pet::PetFields& f) { f.busy = c.busy; });
        if (c.chat) shell->add_window("chat", pet::FakeWindow{});
        focus_step(app);
        EXPECT_EQ(last_anim(), c.expected) << c.name;
        // Undone after every row, or an open chat or a busy pet would carry over and decide the
        // next one.
        shell->remove_window("chat");
        change([](pet::PetFields& f) { f.busy = false; });
    }
}

}  // namespace
}  // namespace brivo::focus
