/*
 * Tests the questions the pet asks: ask opens a window, sends the question to its page and blocks
 * until a button, a closed window or 60 s on the pet clock ends it. The fixture therefore runs it
 * on another thread, while the test thread answers, closes the window or moves the fake clock and
 * then reads the outcome. Questions are numbered from 1 and shown one at a time, so a test waits
 * for its id before acting. Later tests cover text length, window height and position, and when
 * the pet must stay quiet.
 */
#include "ask/ask.h"

#include "support/eventually.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace brivo::ask {
namespace {

using namespace std::chrono_literals;

using brivo::testing::eventually;

// An outcome has three forms: the id of the chosen button, an empty optional for a question left
// unanswered, and an error text when it could not be asked.
AskOutcome Some(const char* id) { return std::optional<std::string>(id); }
AskOutcome None() { return std::optional<std::string>(); }

class Ask : public pet::testing::PetFixture {
protected:
    // ask finds its state through this registration rather than through an argument, so the
    // destructor has to clear it for the next test.
    Ask() { register_ask_state(state); }
    ~Ask() override { clear_ask_state_for_tests(); }

    std::vector<AskButton> yes_no() { return {ask_button("yes", "Sì"), ask_button("no", "No")}; }

    // A question asked in a task of its own. When a test ends early (a failed
    // assertion) with the question still waiting, the user leaves it unanswered:
    // the task ends on the pet clock instead of holding the test up for good.
    class Asked {
    public:
        Asked(std::future<AskOutcome> outcome, pet::FakeClock& clock) : outcome_(std::move(outcome)), clock_(clock) {}
        // Writing a destructor suppresses the implicit move, which the tests need to keep the
        // result of ask_async. A moved-from future is no longer valid, so the emptied object's
        // destructor returns at once.
        Asked(Asked&&) = default;
        ~Asked() {
            // get() also leaves the future invalid, so nothing is waited for once the outcome has
            // been read. It can be read only once.
            if (!outcome_.valid()) return;
            eventually([&] {
                if (outcome_.wait_for(10ms) == std::future_status::ready) return true;
                // Moved again in each round, because a move made before the question has set its
                // timer does not count towards its 60 s.
                clock_.advance(60s);
                return false;
            });
        }
        AskOutcome get() { return outcome_.get(); }
        std::future_status wait_for(std::chrono::milliseconds limit) const { return outcome_.wait_for(limit); }

    private:
        std::future<AskOutcome> outcome_;
        pet::FakeClock& clock_;
    };

    // The async policy forces a real thread; a deferred task would not start until get() and the
    // question would never be shown. Text, buttons and options move into the task because it
    // outlives this call.
    Asked ask_async(std::string text, std::vector<AskButton> buttons, AskOptions options = {}) {
        return Asked(std::async(std::launch::async, [this, text = std::move(text), buttons = std::move(buttons),
                                                     options = std::move(options)] {
                         return ask(app, text, buttons, options);
                     }),
                     *clock);
    }
    bool shown(std::uint64_t id) {
        // Checks the id as well as the window, since the window of an earlier question has the
        // same label. The question can also be pending before its window exists, so both are
        // needed.
        return eventually([&] {
            auto pending = get_pending_ask(*state);
            return pending && pending->id == id && shell->window_exists("ask");
        });
    }
    // Shown, and its 60 s running: each question sets one timer on the pet clock
    // when it starts waiting, and nothing else here sets any. Before that a move of
    // the clock does not count against the question.
    bool waiting(std::uint64_t id) {
        // The number of timers equals the id because they add up: when question 2 starts waiting,
        // the timer of the answered question 1 still counts, giving 2.
        return shown(id) && eventually([&] { return clock->pending_timers() == id; });
    }

    std::shared_ptr<AskState> state = std::make_shared<AskState>();
};

TEST_F(Ask, AnsweredQuestionGoesThroughItsWholeLife) {
    auto outcome = ask_async("Pausa?", yes_no());
    ASSERT_TRUE(shown(1));
    const auto builds = shell->builds();
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].label, "ask");
    EXPECT_EQ(builds[0].page, "ask.html");
    EXPECT_EQ(builds[0].title, "Brivo");
    EXPECT_EQ(builds[0].width, 320);
    EXPECT_EQ(builds[0].height, 132);
    EXPECT_TRUE(builds[0].floating);
    EXPECT_FALSE(builds[0].focus);
    // The question reaches the page after its window exists.
    ASSERT_TRUE(eventually([&] { return !sent("kessa://ask").empty(); }));
    EXPECT_EQ(sent("kessa://ask"),
              std::vector{nlohmann::json::parse(
                  R"({"id":1,"text":"Pausa?","actions":[{"id":"yes","label":"Sì"},{"id":"no","label":"No"}]})")});
    // Compared as text, so the order of the keys and the lack of spaces are fixed too; the
    // comparison of parsed values above cannot see either.
    EXPECT_EQ(question_json(*get_pending_ask(*state)),
              R"({"id":1,"text":"Pausa?","actions":[{"id":"yes","label":"Sì"},{"id":"no","label":"No"}]})");

    ASSERT_TRUE(answer_ask(*state, 1, "no"));
    EXPECT_EQ(outcome.get(), Some("no"));
    // Checked without waiting: ask has to send the close event, remove the window and clear the
    // pending question before it returns.
    EXPECT_EQ(sent("kessa://ask-close"), std::vector{nlohmann::json::parse(R"({"id":1})")});
    EXPECT_FALSE(shell->window_exists("ask"));
    EXPECT_EQ(get_pending_ask(*state), std::nullopt);
    EXPECT_EQ(answer_ask(*state, 1, "no"), std::unexpected(std::string("Questa domanda non è più aperta.")));
}

TEST_F(Ask, RefusedAnswersChangeNothing) {
    auto outcome = ask_async("Quattro?", {ask_button("a", "A"), ask_button("b", "B"), ask_button("c", "C"),
                                          ask_button("d", "D")});
    ASSERT_TRUE(shown(1));
    // Four buttons were given but just the first three are kept, which is why answering "d" is
    // refused below.
    EXPECT_EQ(get_pending_ask(*state)->actions.size(), 3u);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(answer_ask(*state, 1, "d"), std::unexpected(std::string("This question is no longer open.")));
    set_ui_language(UiLanguage::Italian);
    // A wrong question number, then an id that differs only in case. Neither may use up the
    // question, which still accepts "c".
    EXPECT_FALSE(answer_ask(*state, 2, "a"));
    EXPECT_FALSE(answer_ask(*state, 1, "A"));
    ASSERT_TRUE(answer_ask(*state, 1, "c"));
    // The first valid answer closes the question at once, even if the asking task has not finished
    // yet.
    EXPECT_FALSE(answer_ask(*state, 1, "c"));
    EXPECT_EQ(outcome.get(), Some("c"));
}

TEST_F(Ask, NoButtonsIsAnErrorBeforeAnything) {
    // Called directly on the test thread, which is possible because the error comes back before
    // any waiting.
    EXPECT_EQ(ask(app, "Niente?", {}), std::unexpected(std::string("domanda senza pulsanti")));
    clear_ask_state_for_tests();
    EXPECT_EQ(ask(app, "Stato?", yes_no()), std::unexpected(std::string("stato delle domande assente")));
    EXPECT_TRUE(shell->builds().empty());
    EXPECT_TRUE(shell->events().empty());
}

TEST_F(Ask, TimeOutOnThePetClock) {
    auto outcome = ask_async("Ci sei?", yes_no());
    ASSERT_TRUE(waiting(1));
    clock->advance(59s);
    // The pet clock stands still at 59 s while 300 ms of real time pass, so a question that ended
    // too early would have time to show it. The next second completes the 60.
    EXPECT_EQ(outcome.wait_for(300ms), std::future_status::timeout);
    clock->advance(1s);
    EXPECT_EQ(outcome.get(), None());
    EXPECT_EQ(sent("kessa://ask-close"), std::vector{nlohmann::json::parse(R"({"id":1})")});
    EXPECT_FALSE(shell->window_exists("ask"));
}

TEST_F(Ask, ClosingTheWindowEndsTheQuestionAtOnce) {
    auto outcome = ask_async("Chiudi?", yes_no());
    ASSERT_TRUE(shown(1));
    // The clock is never moved in this test, so the empty outcome can come only from the closed
    // window.
    shell->remove_window("ask");
    EXPECT_EQ(outcome.get(), None());
    EXPECT_EQ(sent("kessa://ask-close").size(), 1u);
}

TEST_F(Ask, QuestionsWaitForTheirTurnAndIdsGrow) {
    auto first = ask_async("Prima?", yes_no());
    ASSERT_TRUE(shown(1));
    auto second = ask_async("Seconda?", yes_no());
    // Gives the second task time to reach ask. It has to wait there with no window of its own
    // until the first question ends.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shell->builds().size(), 1u);
    ASSERT_TRUE(answer_ask(*state, 1, "yes"));
    EXPECT_EQ(first.get(), Some("yes"));
    // Waiting for the window alone would not do: a clock move made before the timer is set would
    // not count, and the check at 59 s would prove nothing.
    ASSERT_TRUE(waiting(2));
    // The second question's 60 s started when it was shown.
    clock->advance(59s);
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    ASSERT_TRUE(answer_ask(*state, 2, "no"));
    EXPECT_EQ(second.get(), Some("no"));
}

TEST_F(Ask, AQuestionNoLongerCurrentIsDropped) {
    AskOptions options;
    options.still_current = [] { return false; };
    EXPECT_EQ(ask(app, "Vecchia?", yes_no(), options), None());
    EXPECT_TRUE(shell->builds().empty());
    EXPECT_TRUE(shell->events().empty());
    EXPECT_TRUE(logged(LogLevel::Debug, "domanda non più attuale, non la mostro: Vecchia?"));
    // A dropped question takes no number, so the next one shown would still be 1.
    EXPECT_EQ(state->last_id, 0u);
}

TEST_F(Ask, AWindowThatCannotBeBuilt) {
    struct Case {
        int refusals;
        bool in_use;
        std::optional<std::string> error;
    };
    // A label still in use is a passing state and is retried: after 40 refusals the next attempt
    // succeeds, while 41 use up the attempts. A refusal for another reason ends the question at
    // the first attempt.
    const Case cases[] = {
        {40, true, std::nullopt},
        {41, true, "finestra della domanda non aperta: a window with label `ask` already exists"},
        {1, false, "finestra della domanda non aperta: refused: build"},
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        // Forgets the builds and events of the previous case, so the checks on sent events concern
        // this question alone.
        shell->clear_records();
        shell->refuse_builds(c.refusals, c.in_use);
        auto outcome = ask_async("Si apre?", yes_no());
        // A question whose window fails still uses up its number, so the id grows in each case.
        ++id;
        if (!c.error) {
            ASSERT_TRUE(shown(id));
            ASSERT_TRUE(answer_ask(*state, id, "yes"));
            EXPECT_EQ(outcome.get(), Some("yes"));
            continue;
        }
        EXPECT_EQ(outcome.get(), std::unexpected(*c.error));
        EXPECT_TRUE(logged(LogLevel::Warn, *c.error));
        EXPECT_TRUE(sent("kessa://ask").empty());
        // The close event goes out even though the question itself never reached the page.
        EXPECT_EQ(sent("kessa://ask-close"), (std::vector<nlohmann::json>{nlohmann::json{{"id", id}}}));
        EXPECT_EQ(get_pending_ask(*state), std::nullopt);
    }
}

TEST_F(Ask, FocusOnlyWhenAsked) {
    AskOptions options;
    options.focus = true;
    auto outcome = ask_async("Unisco le immagini?", yes_no(), options);
    ASSERT_TRUE(shown(1));
    EXPECT_TRUE(shell->builds().at(0).focus);
    ASSERT_TRUE(answer_ask(*state, 1, "yes"));
    outcome.get();
}

TEST(AskText, CutAt160Characters) {
    // Exactly 160 characters is still within the limit, so the text comes back unchanged.
    const std::string accented(160, 'x');
    EXPECT_EQ(ask_text(accented), accented);
    std::string e_acute;
    for (int i = 0; i < 161; ++i) e_acute += "é";
    std::string expected;
    // The ellipsis counts towards the limit: 161 characters become 159 plus "…", which makes 160.
    // Each "é" takes two bytes, so a count of bytes would cut far too early.
    for (int i = 0; i < 159; ++i) expected += "é";
    EXPECT_EQ(ask_text(e_acute), expected + "…");
    // "e" followed by a combining acute accent counts as two characters.
    std::string combining;
    // 80 pairs make exactly 160 characters. With "!" there are 161, so 159 are kept, and the cut
    // falls between the last "e" and its accent, which is the two bytes taken off below.
    for (int i = 0; i < 80; ++i) combining += "e\u0301";
    EXPECT_EQ(ask_text(combining), combining);
    EXPECT_EQ(ask_text(combining + "!"), combining.substr(0, combining.size() - 2) + "…");
}

TEST(AskWindowSize, Heights) {
    struct Case {
        std::string text;
        std::vector<AskButton> buttons;
        std::uint32_t height;
    };
    const std::string label20(20, 'b');
    const std::string label40(40, 'b');
    // Height is 20 per text line, plus 54, plus the buttons, and at least 132: "Ok?" gives 20 + 54
    // + 34 = 108 and is raised. A line holds 34 characters, so 100 need three lines: 60 + 54 + 34
    // = 148. Stacked buttons take 34 each with 8 between, so three need 118. A final line break
    // adds an empty line.
    const Case cases[] = {
        {"Ok?", {ask_button("ok", "Ok")}, 132},
        {std::string(100, 'a'), {ask_button("y", "Sì"), ask_button("n", "No")}, 148},
        {"Tre?", {ask_button("1", label20), ask_button("2", label20), ask_button("3", label20)}, 20 + 54 + 118},
        {"Lunghe?", {ask_button("1", label40), ask_button("2", "No")}, 20 + 54 + 2 * 34 + 8},
        {"a\nb\nc\nd\n", {ask_button("ok", "Ok")}, 5 * 20 + 54 + 34},
        {std::string(34, 'a') + "\n" + std::string(35, 'a'), {ask_button("ok", "Ok")}, 3 * 20 + 54 + 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ask_window_size(c.text, c.buttons), c.height);
    }
}

class AskPlacement : public pet::testing::PetFixture {};

TEST_F(AskPlacement, BesideThePetInsideTheWorkArea) {
    struct Case {
        const char* name;
        pet::DevicePoint pet;
        std::pair<double, double> expected;
    };
    // Pet 240 x 300 pixels (120 x 150 points); work area (0, 50) 2880 x 1700 pixels; height 132.
    const Case cases[] = {
        {"right of the pet", {500, 300}, {628, 318}},
        {"near the right edge: on the left", {1200, 300}, {872, 318}},
        {"near the top: clamped", {500, 0}, {628, 25}},
        {"wider than the left room: left edge wins", {10, 300}, {138, 318}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell->add_window("kessa", pet::FakeWindow{true, c.pet, {120, 150}, 1});
        EXPECT_EQ(ask_window_position(app, 132), c.expected);
    }
    // Without a screen there is no work area to fit the window into, so no position is given.
    platform.update([](desktop::FakeScript& s) { s.screens.clear(); });
    EXPECT_EQ(ask_window_position(app, 132), std::nullopt);
    shell->remove_window("kessa");
    EXPECT_EQ(ask_window_position(app, 132), std::nullopt);
}

class PetAvailable : public pet::testing::PetFixture {};

TEST_F(PetAvailable, EachReasonToKeepQuiet) {
    EXPECT_TRUE(pet_available_for_notice(app));
    struct Case {
        const char* name;
        std::function<void(pet::PetFields&)> change;
    };
    const Case cases[] = {
        {"do-not-disturb", [](pet::PetFields& f) { f.dnd = true; }},
        {"full screen", [](pet::PetFields& f) { f.hidden_for_fullscreen = true; }},
        {"busy", [](pet::PetFields& f) { f.busy = true; }},
        {"asleep", [](pet::PetFields& f) { f.anim = pet::Anim::Sleep; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are saved and put back around each change, so every reason is tested alone,
        // and the second check shows that the pet is available again once it is gone.
        const auto before = fields();
        change(c.change);
        EXPECT_FALSE(pet_available_for_notice(app));
        change([&](pet::PetFields& f) { f = before; });
        EXPECT_TRUE(pet_available_for_notice(app));
    }
    // An open preview window is a reason to keep quiet, whereas the chat window at the end is not:
    // the test depends on which window is open, not on there being one.
    shell->add_window("preview", pet::FakeWindow{});
    EXPECT_FALSE(pet_available_for_notice(app));
    shell->remove_window("preview");
    focus_working_now = true;
    EXPECT_FALSE(pet_available_for_notice(app));
    focus_working_now = false;
    shell->add_window("chat", pet::FakeWindow{});
    EXPECT_TRUE(pet_available_for_notice(app));
}

}  // namespace
}  // namespace brivo::ask
