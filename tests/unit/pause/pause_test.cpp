/*
 * Checks when the user is asked to take a break, and what follows from the answer. The first half
 * drives break_check tick by tick on a fake clock and compares the times of the questions with
 * exact lists. The second half runs break_step on the fake pet, where a due question goes through
 * the ask state and its answer comes back as a log line or a spoken reply. Time moves in steps of
 * 5 s, so a question falls on the first tick at or after its due time.
 */
#include "pause/pause.h"

#include "ask/ask.h"
#include "support/eventually.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace brivo::pause {
namespace {

using namespace std::chrono_literals;
using brivo::testing::eventually;

// A user at the computer, checked every 5 s from the tracker's first reading (t = 0).
struct Day {
    std::uint32_t minutes = 15;
    // The idle seconds at tracker time t (none: unreadable).
    std::function<std::optional<std::uint64_t>(std::uint64_t)> idle = [](std::uint64_t) { return 0; };
    std::function<bool(std::uint64_t)> available = [](std::uint64_t) { return true; };
    std::function<bool(std::uint64_t)> enabled = [](std::uint64_t) { return true; };
    std::optional<std::uint64_t> sleep_at;  // the computer sleeps just before this tick
    std::uint64_t sleep_seconds = 600;
    std::optional<std::uint64_t> yes_at;    // "Faccio la pausa" answered at this time

    // The tracker times at which a question is asked, up to `until` (monotonic).
    std::vector<std::uint64_t> prompts(std::uint64_t until) {
        // Clock and tracker are new on each call, so every run starts a stretch at 0 and the runs
        // don't influence each other.
        pet::FakeClock clock;
        PauseTracker tracker;
        std::vector<std::uint64_t> asked;
        for (std::uint64_t mono = 0; mono <= until; mono += 5) {
            // Only the wall clock is moved, as in a real sleep, where the monotonic clock stands
            // still. The gap between the two is what gives the sleep away.
            if (sleep_at && mono == *sleep_at) clock.set_wall(clock.wall_now() + std::chrono::seconds(sleep_seconds));
            // Tracker time includes the time slept. Without a sleep the limit is the largest
            // 64-bit number, which the loop never reaches, so both times stay equal.
            const std::uint64_t t = mono >= sleep_at.value_or(~0ull) ? mono + sleep_seconds : mono;
            // The answer is applied before the check of the same tick. The comparison is exact, so
            // yes_at has to fall on a tick, a multiple of 5.
            if (yes_at && t == *yes_at) pause_reset(tracker, clock);
            const auto asked_now =
                break_check(tracker, clock, settings::PauseConfig{enabled(t), minutes}, idle(t), available(t));
            if (asked_now) {
                EXPECT_EQ(*asked_now, effective_minutes(minutes));
                // Records the tracker's own time, which after a sleep runs ahead of the loop
                // counter.
                asked.push_back(tracker.last_reading);
            }
            clock.advance(5s);
        }
        return asked;
    }
};

using Times = std::vector<std::uint64_t>;

// 5 minutes are raised to 15 (900 s) and 500 lowered to 180 (10800 s). Each run goes on for two
// ticks after the question to show that it isn't repeated at once.
TEST(BreakCheck, MinutesAreClampedTo15Through180) {
    struct Case {
        std::uint32_t minutes;
        std::uint64_t first;
    };
    for (const Case c : {Case{5, 900}, Case{15, 900}, Case{50, 3000}, Case{180, 10800}, Case{500, 10800}}) {
        Day day;
        day.minutes = c.minutes;
        EXPECT_EQ(day.prompts(c.first + 10), (Times{c.first})) << c.minutes;
    }
}

// An unanswered question comes back after one more threshold. With 20 minutes it is asked at 1200;
// the yes at 1230 starts the count again, so the next one is due at 1230 + 1200 = 2430.
TEST(BreakCheck, ASteadyUserIsAskedAgainEvery15MinutesUntilYes) {
    Day steady;
    // No answer or "later": 900 s after the previous question.
    EXPECT_EQ(steady.prompts(2800), (Times{900, 1800, 2700}));

    Day yes;
    yes.minutes = 20;
    yes.yes_at = 1230;  // asked at 1200, answered half a minute later
    // A full threshold after the answer.
    EXPECT_EQ(yes.prompts(2500), (Times{1200, 2430}));
}

// The limit is 180 s, for idle time and for a jump of the wall clock alike. Each pair of days lies
// on both sides of it.
TEST(BreakCheck, ThreeMinutesAwayOrASleepEndTheStretch) {
    Day stays;  // away from 301 to 480: the check at 480 sees 179 s
    stays.idle = [](std::uint64_t t) -> std::uint64_t { return t > 301 && t <= 480 ? t - 301 : 0; };
    EXPECT_EQ(stays.prompts(1000), (Times{900}));

    // At 480 the idle time reaches 180 s and the stretch ends. At 485 it is 3 s, so the user came
    // back at 482; 482 + 900 = 1382, and the first tick after that is 1385.
    Day leaves;  // away from 300, back at 482: the new stretch starts at the return
    leaves.idle = [](std::uint64_t t) -> std::uint64_t {
        if (t > 300 && t <= 480) return t - 300;
        return t == 485 ? 3 : 0;
    };
    EXPECT_EQ(leaves.prompts(1500), (Times{1385}));

    // The tick after the sleep is at tracker time 505 + 600 = 1105 and only ends the stretch.
    // Counting starts with the next one, at 1110, which gives 2010.
    Day sleeps;  // after the check at 500 the wall clock jumps 605 s, the monotonic one 5 s
    sleeps.sleep_at = 505;
    EXPECT_EQ(sleeps.prompts(1500), (Times{2010}));

    // 170 s of sleep and the usual 5 s tick make 175, just under the limit. The time slept counts
    // as part of the stretch, so the question still comes at 900.
    Day short_sleep;  // a jump of 175 s keeps the stretch
    short_sleep.sleep_at = 505;
    short_sleep.sleep_seconds = 170;
    EXPECT_EQ(short_sleep.prompts(1000), (Times{900}));
}

// The question due at 900 waits until 950. The next comes at 950 + 900 = 1850, not at 1800, so two
// questions never come closer together than the threshold.
TEST(BreakCheck, AnUnavailablePetDelaysTheQuestionToTheFirstTickAfter) {
    Day busy;
    busy.available = [](std::uint64_t t) { return t < 850 || t >= 950; };
    // The stretch kept counting: the repeat follows the question actually asked.
    EXPECT_EQ(busy.prompts(1900), (Times{950, 1850}));
}

// A single bad tick at 905 is enough. The stretch starts afresh at 910, so the second question
// comes at 1810 and not at 1800. An unreadable idle time has the same effect as switching the
// feature off.
TEST(BreakCheck, OffOrAnUnreadableIdleTimeForgetsTheStretchAndTheNextQuestion) {
    Day off;
    off.enabled = [](std::uint64_t t) { return t != 905; };
    EXPECT_EQ(off.prompts(1900), (Times{900, 1810}));

    Day unreadable;
    unreadable.idle = [](std::uint64_t t) -> std::optional<std::uint64_t> {
        if (t == 905) return std::nullopt;
        return 0;
    };
    EXPECT_EQ(unreadable.prompts(1900), (Times{900, 1810}));

    Day never;
    never.enabled = [](std::uint64_t) { return false; };
    EXPECT_EQ(never.prompts(3000), Times{});
}

// Only whole hours are put in hours, so 90 stays in minutes, and 60 has a phrase of its own
// without a number.
TEST(BreakQuestion, DurationPhraseInBothLanguages) {
    struct Case {
        std::uint32_t minutes;
        const char* it;
        const char* en;
    };
    for (const Case c : {Case{15, "15 minuti", "15 minutes"}, Case{59, "59 minuti", "59 minutes"},
                         Case{60, "un'ora", "an hour"}, Case{90, "90 minuti", "90 minutes"},
                         Case{120, "2 ore", "2 hours"}, Case{180, "3 ore", "3 hours"}}) {
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(duration_phrase(c.minutes), c.en);
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(duration_phrase(c.minutes), c.it);
    }
    EXPECT_EQ(break_question_text(15),
              "Sei al computer da 15 minuti. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(break_question_text(60),
              "You've been at the computer for an hour. A two-minute break? Get up, stretch, look into the "
              "distance.");
    // Ends in Italian, the language of the texts that the BreakStep tests below expect.
    set_ui_language(UiLanguage::Italian);
}

// The break step on the fake pet: settings, idle time and the ask window scripted.
class BreakStep : public pet::testing::PetFixture {
protected:
    // The user is at the keyboard throughout, the threshold is the smallest allowed, and the ask
    // state is registered so that break_step can find it.
    BreakStep() {
        config.pause = settings::PauseConfig{true, 15};
        platform.update([](desktop::FakeScript& s) { s.idle_seconds = 0; });
        ask::register_ask_state(asks);
    }
    ~BreakStep() override {
        // A question still open ends without an answer before the fixture goes.
        {
            // The lock is held only while the answer is dropped. It must be free again before the
            // wait on ask_lock, or a question still finishing could need it and never end.
            std::lock_guard lock(asks->mutex);
            asks->answer.reset();
        }
        // Waits until no question holds ask_lock, and only then is the registered state taken
        // away.
        std::lock_guard wait(asks->ask_lock);
        ask::clear_ask_state_for_tests();
    }

    // Checks every 5 s from now for `seconds`.
    void run_for(std::uint64_t seconds, std::function<void(std::uint64_t)> before_check = {}) {
        // The last check comes 5 s before the end: run_for(905) checks from 0 to 900, so the
        // question due at 900 is just included, and the clock is left at 905.
        for (std::uint64_t s = 0; s < seconds; s += 5) {
            if (before_check) before_check(elapsed());
            break_step(app, tracker);
            clock->advance(5s);
        }
    }
    std::uint64_t elapsed() {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(clock->now() - clock->start()).count());
    }
    std::optional<ask::Question> pending() { return ask::get_pending_ask(*asks); }
    // Counts the proposals by their exact log text, which names 15 minutes, so it fits only the
    // threshold set in the constructor.
    std::size_t prompt_lines() {
        std::size_t n = 0;
        for (const auto& line : logs(LogLevel::Info)) {
            if (line.message == "pausa attiva: proposta dopo 15 minuti") {
                EXPECT_EQ(line.target, "brivo_lib::pause");
                ++n;
            }
        }
        return n;
    }

    std::vector<pet::testing::LogLine> pause_warnings() {
        std::vector<pet::testing::LogLine> found;
        for (const auto& line : logs(LogLevel::Warn)) {
            if (line.target == "brivo_lib::pause") found.push_back(line);
        }
        return found;
    }

    // Members are initialised before the constructor's body runs, so the state exists when it is
    // registered there.
    std::shared_ptr<ask::AskState> asks = std::make_shared<ask::AskState>();
    PauseTracker tracker;
};

TEST_F(BreakStep, TheQuestionItsButtonsAndAYes) {
    run_for(905);
    EXPECT_EQ(prompt_lines(), 1u);
    // The question isn't necessarily open when break_step returns, so the test waits for it
    // instead of looking once.
    ASSERT_TRUE(eventually([&] { return pending().has_value(); }));
    const auto question = *pending();
    EXPECT_EQ(question.text,
              "Sei al computer da 15 minuti. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.");
    EXPECT_EQ(question.actions, (std::vector{ask::ask_button("yes", "Faccio la pausa"),
                                             ask::ask_button("later", "Più tardi")}));
    EXPECT_EQ(sent("kessa://anim").front()["anim"], "stretch");

    ASSERT_TRUE(ask::answer_ask(*asks, question.id, "yes"));
    ASSERT_TRUE(eventually([&] { return !sent("kessa://say").empty(); }));
    EXPECT_EQ(sent("kessa://say").back()["text"], "Bene. Ti aspetto qui.");
    EXPECT_EQ(sent("kessa://say").back()["ttl_ms"], 4000);
    // The answer is handled apart from the checks, so the tracker is read under its lock. A yes
    // leaves no stretch and no next question, as at the very start.
    std::lock_guard lock(tracker.mutex);
    EXPECT_EQ(tracker.phase, StretchPhase::NoStretch);
    EXPECT_EQ(tracker.next_prompt, 0u);
}

TEST_F(BreakStep, LaterIsLoggedAndAFailedAskIsOnlyWarned) {
    run_for(905);
    ASSERT_TRUE(eventually([&] { return pending().has_value(); }));
    ASSERT_TRUE(ask::answer_ask(*asks, pending()->id, "later"));
    ASSERT_TRUE(eventually([&] { return logged(LogLevel::Info, "pausa attiva: rimandata di 15 minuti"); }));
    // The first window has to be gone before the second question, so that the refusal below meets
    // a new window.
    ASSERT_TRUE(eventually([&] { return !shell->window_exists("ask"); }));

    // Makes the next attempt to open a window fail.
    shell->refuse_builds(1, false);
    // The clock stands at 905, so these checks run from 905 to 1800, and the repeat falls on the
    // last of them.
    run_for(900);  // the repeat, 900 s after the first question
    EXPECT_EQ(prompt_lines(), 2u);
    ASSERT_TRUE(eventually([&] { return pause_warnings().size() == 1; }));
    const auto warned = pause_warnings().back();
    EXPECT_TRUE(warned.message.starts_with("pausa attiva: domanda non mostrata: finestra della domanda non aperta"))
        << warned.message;
    // Leaves time for a second "later" line to appear if the failed question were wrongly treated
    // as postponed. Only the user's real answer may log one.
    std::this_thread::sleep_for(50ms);
    std::size_t later_lines = 0;
    for (const auto& text : messages(LogLevel::Info)) later_lines += text == "pausa attiva: rimandata di 15 minuti";
    EXPECT_EQ(later_lines, 1u);
}

TEST_F(BreakStep, EachReasonToKeepQuietHoldsTheQuestionUntilTheFirstTickAfter) {
    // Without an ask state each question ends at once with a warning, so no window or answer has
    // to be cleared between the reasons.
    ask::clear_ask_state_for_tests();  // the question itself is not needed here
    const std::vector<std::pair<const char*, std::function<void(bool)>>> reasons{
        {"do not disturb", [&](bool on) { change([on](pet::PetFields& f) { f.dnd = on; }); }},
        {"busy", [&](bool on) { change([on](pet::PetFields& f) { f.busy = on; }); }},
        {"asleep", [&](bool on) { change([on](pet::PetFields& f) { f.anim = on ? pet::Anim::Sleep : pet::Anim::Idle; }); }},
        {"preview", [&](bool on) {
             if (on) shell->add_window("preview", pet::FakeWindow{});
             else shell->remove_window("preview");
         }},
        {"focus phase", [&](bool on) { focus_working_now = on; }},
    };
    for (const auto& [name, hold] : reasons) {
        // The clock runs on from one reason to the next, but a new tracker starts its stretch at
        // its first check, so the times below count from there.
        PauseTracker fresh;
        std::uint64_t asked_at = 0;
        const std::uint64_t start = elapsed();
        for (std::uint64_t s = 0; s <= 1000 && asked_at == 0; s += 5) {
            // The reason holds from 880 to 925 and so covers the due time of 900. The first free
            // tick is 930.
            hold(s >= 880 && s < 930);
            // A proposal is noticed by comparing the number of log lines before and after the
            // check.
            const std::size_t before = prompt_lines();
            break_step(app, fresh);
            if (prompt_lines() > before) asked_at = s;
            clock->advance(5s);
        }
        // Switches the reason off even if the loop ended early, so that it can't silence the next
        // one.
        hold(false);
        EXPECT_EQ(asked_at, 930u) << name << " from " << start;
    }
    // Each question found no ask facility.
    EXPECT_TRUE(eventually([&] { return pause_warnings().size() == reasons.size(); }));
    EXPECT_EQ(pause_warnings().front().message, "pausa attiva: domanda non mostrata: stato delle domande assente");
}

}  // namespace
}  // namespace brivo::pause
