// The chat bar's window on the fake shell and the virtual clock: resizing for the
// page, opening (once, again, after a label clash), the idle timer and closing.
#include "chat/chat_window.h"
#include "chat_fixture.h"

#include "pet_state/pet_events.h"

#include <gtest/gtest.h>

namespace brivo::chat {
namespace {

using testing::ChatFixture;

// Drives the chat bar's window through opening, resizing, idling and closing on the fake shell.
// The tests open the bar, act on it, then compare the fake window's frame, the pet's pose, the
// chat_bar_open flag and the process-wide session and bar state. Retry waits and the idle timer
// run on the virtual clock, so minutes pass without real delay. Tests that seed the shared session
// do it under its mutex, in a block that ends before the engine is called again.
class ChatWindow : public ChatFixture {
protected:
    ChatWindow() { set_settings([](settings::Config& c) { c.model.size = 1; }); }  // no model: no warm-up
    std::optional<pet::FakeWindow> chat_window() { return shell->window(pet::kChatWindow); }
};

TEST_F(ChatWindow, ResizingClampsTheHeightAndKeepsTheBottomEdge) {
    // A resize without a window is a success with no effect, so the page may ask at any moment
    // without having to handle an error.
    EXPECT_TRUE(chat_resize(app, 200).has_value()) << "no window: nothing";
    EXPECT_TRUE(shell->calls_of("resize").empty());
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    struct Case {
        double asked;
        double height;
    };
    // NaN compares false with both limits, so a plain clamp would let it through. It and infinity
    // must both give the smallest bar, 56, and not the largest.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::optional<double> bottom;
    for (const Case& c : {Case{20, 56}, Case{1000, 376}, Case{nan, 56}, Case{inf, 56}, Case{200, 200}}) {
        ASSERT_TRUE(chat_resize(app, c.asked).has_value());
        const auto window = chat_window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size.width, 360);
        EXPECT_EQ(window->size.height, c.height) << c.asked;
        const double window_bottom = window->position.y + window->size.height;
        // With its bottom at 355.5, where opening puts it, a height of 376 would start at -20.5.
        // The top is held at 25 instead, which moves the bottom to 401, so this case is left out
        // of the comparison.
        if (c.height == 376) {
            EXPECT_EQ(window->position.y, 25) << "too tall to keep its bottom: the work area's top wins";
            continue;
        }
        // The cases after the tall one must return to the bottom seen in the first case, not stay
        // at the one the tall panel was pushed to.
        if (bottom) {
            EXPECT_EQ(window_bottom, *bottom) << "the bar stays still while the panel grows";
        }
        bottom = window_bottom;
    }
}

TEST_F(ChatWindow, OpeningBuildsTheBarAboveThePetAndListens) {
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    const auto builds = shell->builds();
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].page, "chat.html");
    EXPECT_EQ(builds[0].width, 360);
    EXPECT_EQ(builds[0].height, 56);
    EXPECT_TRUE(builds[0].floating);
    EXPECT_TRUE(builds[0].focus);
    EXPECT_FALSE(shell->calls_of("focus").empty());
    EXPECT_EQ(fields().anim, pet::Anim::Listen);
    EXPECT_TRUE(state().llm.chat_bar_open);
    // The pet window is 150 points high at (500, 300): its bottom is at 450 points;
    // the bar's bottom 126 s pixels (s = 0.75 × 2), 94.5 points, above it.
    const auto window = chat_window();
    ASSERT_TRUE(window);
    // 126 × 1.5 is 189 pixels, 94.5 points at two pixels each, so the bar's bottom lies at 355.5.
    EXPECT_DOUBLE_EQ(window->position.y + window->size.height, 450 - 94.5);
    EXPECT_EQ(chat_session().generation, 1u);

    // Opening again only places, shows and focuses.
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    EXPECT_EQ(shell->builds().size(), 1u);
    EXPECT_EQ(chat_session().generation, 1u);
}

TEST_F(ChatWindow, ALabelStillInUseIsRetriedEvery50Ms) {
    shell->refuse_builds(3);
    const auto start = clock->now();
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    // Refused builds are recorded too: three refusals and one success make four, with a 50 ms wait
    // after each refusal, 150 ms in all.
    EXPECT_EQ(shell->builds().size(), 4u);
    EXPECT_EQ(clock->now() - start, std::chrono::milliseconds(150));
    // The window has to go first, or opening would only place and focus it and never reach the
    // refused builds. Forty-one refusals outlast the retries, and the call then reports a failure.
    shell->remove_window(pet::kChatWindow);
    shell->refuse_builds(41);
    EXPECT_FALSE(open_chat_window(chat_app()).has_value());
}

TEST_F(ChatWindow, TheIdleTimerClosesTheBarTwoMinutesAfterTheLastAnswer) {
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    // A request still running keeps the bar open however long it takes.
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // An id handed out but not yet finished counts as a running request, with no real task
        // needed. Finishing id 1 below starts the two minutes.
        session.next_id = 1;
    }
    clock->advance(std::chrono::minutes(5));
    EXPECT_TRUE(shell->window_exists(pet::kChatWindow));
    finish_chat_answer(chat_app(), 1, "ciao", ChatOutcome::answer("ciao!"), AnswerExtras{});
    clock->advance(std::chrono::seconds(119));
    EXPECT_TRUE(shell->window_exists(pet::kChatWindow));
    // This makes 130 seconds since the answer. The test pins the closing to between 119 and 130
    // seconds, not to an exact tick.
    clock->advance(std::chrono::seconds(11));
    EXPECT_FALSE(shell->window_exists(pet::kChatWindow));
    EXPECT_TRUE(logged(LogLevel::Info, "chat inattiva: chiudo la barra"));
    EXPECT_FALSE(state().llm.chat_bar_open);
}

TEST_F(ChatWindow, ClosingResetsTheBarAndPutsAListeningPetToIdle) {
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    with_chat_bar([](ChatBarState& bar) {
        bar.last_written = "testo";
        bar.next_file_id = 9;
    });
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // The third value marks an exchange as transient. Closing drops those, so only "c" is
        // left.
        session.history = {{"a", "b", true}, {"c", "d", false}};
    }
    ASSERT_TRUE(close_chat_bar(chat_app()).has_value());
    EXPECT_FALSE(shell->window_exists(pet::kChatWindow));
    EXPECT_EQ(fields().anim, pet::Anim::Idle);
    EXPECT_EQ(with_chat_bar([](ChatBarState& bar) { return bar.next_file_id; }), 0u);
    EXPECT_FALSE(with_chat_bar([](ChatBarState& bar) { return bar.last_written.has_value(); }));
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].user_text, "c");
    EXPECT_TRUE(logged(LogLevel::Info, "chat: barra chiusa"));

    // In another pose the pose stays.
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    // Closing may only end the listening pose. A pose set by something else in the meantime must
    // survive it.
    pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
    ASSERT_TRUE(close_chat_bar(chat_app()).has_value());
    EXPECT_EQ(fields().anim, pet::Anim::Read);
}

TEST_F(ChatWindow, ToggleOpensThenCloses) {
    ASSERT_TRUE(toggle_chat_bar(chat_app()).has_value());
    EXPECT_TRUE(shell->window_exists(pet::kChatWindow));
    ASSERT_TRUE(toggle_chat_bar(chat_app()).has_value());
    EXPECT_FALSE(shell->window_exists(pet::kChatWindow));
}

}  // namespace
}  // namespace brivo::chat
