/*
 * Checks the scripted clock that other timing tests can rest on. Nothing passes until a test calls
 * advance or sleep_for; either one moves now() over the span and runs the timers falling due on
 * the way. The wall time goes forward by the same amount unless it is set by hand.
 */
#include "pet_state/fake/fake_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, RunsTimersInDeadlineOrderWithTheClockAtEachDeadline) {
    FakeClock clock;
    std::string order;
    std::vector<Clock::duration> at;
    auto mark = [&](char c) {
        return [&, c] {
            order += c;
            at.push_back(clock.now() - clock.start());
        };
    };
    clock.after(300ms, mark('c'));
    clock.after(100ms, mark('a'));
    clock.after(100ms, mark('b'));  // same deadline: in the order set
    clock.after(100ms, [&] { clock.after(50ms, mark('n')); });  // set by a timer, due within the span

    clock.advance(250ms);
    EXPECT_EQ(order, "abn");
    // The nested timer is set while the clock reads 100 ms, so it is due at 100 + 50 = 150 ms,
    // still inside the 250 ms span.
    EXPECT_EQ(at, (std::vector<Clock::duration>{100ms, 100ms, 150ms}));
    EXPECT_EQ(clock.now() - clock.start(), 250ms);
    EXPECT_EQ(clock.pending_timers(), 1u);
    clock.advance(50ms);
    EXPECT_EQ(order, "abnc");
}

TEST(FakeClock, SleepingMovesTimeAndRunsWhatFallsDue) {
    FakeClock clock;
    bool fired = false;
    clock.after(1s, [&] { fired = true; });
    clock.sleep_for(20s);
    EXPECT_TRUE(fired);
    EXPECT_EQ(clock.now() - clock.start(), 20s);
}

TEST(FakeClock, TheWallClockMovesWithTheMonotonicOne) {
    FakeClock clock;
    EXPECT_EQ(unix_seconds(clock.wall_now()), 1767225600u);
    clock.advance(90s);
    EXPECT_EQ(unix_seconds(clock.wall_now()), 1767225690u);
    clock.set_wall(SystemTime{} - std::chrono::seconds(10));
    EXPECT_EQ(unix_seconds(clock.wall_now()), std::nullopt);  // before 1970
}

}  // namespace
}  // namespace brivo::pet
