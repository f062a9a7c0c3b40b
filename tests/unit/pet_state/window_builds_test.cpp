/*
 * Checks how build_window_when_free waits for a window label to come free, against a fake shell
 * told how many builds to refuse. The waits pass on the fixture's clock, so their total can be
 * compared exactly. A refusal of another kind and the destroyed callback have their own tests.
 */
#include "pet_state/window_builds.h"

#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

class WindowBuilds : public testing::PetFixture {
protected:
    shell::WindowBuild ask_build() {
        shell::WindowBuild build;
        build.label = "ask";
        build.page = "ask.html";
        build.title = "Brivo";
        build.width = 320;
        build.height = 132;
        build.position = std::pair{100.0, 200.0};
        return build;
    }
};

TEST_F(WindowBuilds, FortyLabelInUseRefusalsAreWaitedOut) {
    // Forty refusals cost forty waits of 50 ms, 2 s on the clock, and the 41st call succeeds.
    shell->refuse_builds(40);
    const auto before = clock->now();
    ASSERT_TRUE(build_window_when_free(app, ask_build()));
    EXPECT_EQ(shell->calls_of("build").size(), 41u);
    EXPECT_EQ(clock->now() - before, 40 * 50ms);
    ASSERT_TRUE(shell->window("ask"));
    EXPECT_EQ(shell->window("ask")->position, (DevicePoint{100, 200}));
}

TEST_F(WindowBuilds, TheFortyFirstRefusalIsTheAnswer) {
    // With one refusal more, the 41st call's error is returned and no further attempt follows.
    shell->refuse_builds(41);
    auto built = build_window_when_free(app, ask_build());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "a window with label `ask` already exists");
    EXPECT_EQ(shell->calls_of("build").size(), 41u);
    EXPECT_FALSE(shell->window_exists("ask"));
}

TEST_F(WindowBuilds, AnotherRefusalIsNotRetried) {
    // The false argument makes the refusal something other than a label in use, so the first
    // answer is final.
    shell->refuse_builds(1, false);
    auto built = build_window_when_free(app, ask_build());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "refused: build");
    EXPECT_EQ(shell->calls_of("build").size(), 1u);
}

TEST_F(WindowBuilds, ClosingRunsTheDestroyedCallbackOnce) {
    int destroyed = 0;
    auto build = ask_build();
    build.on_destroyed = [&] { ++destroyed; };
    ASSERT_TRUE(build_window_when_free(app, build));
    ASSERT_TRUE(shell->close("ask"));
    EXPECT_EQ(destroyed, 1);
    // The callback already ran on close, so removing the window afterwards must not run it again.
    shell->remove_window("ask");
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace brivo::pet
