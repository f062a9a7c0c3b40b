/*
 * Checks the named threads and the cancellable sleep. spawn_named hands its function a stop token,
 * and the handle it returns requests the stop and waits for the thread when its scope ends; a
 * CancelFlag ends sleeps early from another thread and stays raised until it is reset.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

namespace brivo::inline common {
namespace {

using namespace std::chrono_literals;

std::string current_thread_name() {
    // Linux limits a thread name to 16 bytes with the terminating NUL, which leaves 15 for the
    // name itself; 32 bytes hold it with room to spare.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(NamedThreadTest, CarriesItsNameCutTo15Bytes) {
    std::string short_name, long_name;
    spawn_named("brivo-pet", [&](std::stop_token) { short_name = current_thread_name(); }).join();
    spawn_named("brivo-watch-and-more", [&](std::stop_token) { long_name = current_thread_name(); }).join();
    EXPECT_EQ(short_name, "brivo-pet");
    EXPECT_EQ(long_name, "brivo-watch-and");
}

TEST(NamedThreadTest, StopsWhenTheHandleEnds) {
    std::atomic<bool> stopped{false};
    {
        // Leaving the block has to wait for the thread as well as request the stop: without the
        // wait, stopped could still be false at the check.
        auto thread = spawn_named("brivo-test", [&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

TEST(CancelFlagTest, SleepsTheWholeTimeUnlessCancelled) {
    CancelFlag flag;
    auto start = Clock::now();
    EXPECT_TRUE(flag.sleep_for(20ms));
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_TRUE(flag.sleep_until(Clock::now() - 1s));  // a past deadline has passed already
}

TEST(CancelFlagTest, CancelWakesALongSleeper) {
    CancelFlag flag;
    std::atomic<bool> full_time{true};
    std::thread sleeper([&] { full_time = flag.sleep_for(60s); });
    // Gives the sleeper time to fall asleep first. If it starts later than that, the flag is
    // already raised and sleep_for still returns false.
    std::this_thread::sleep_for(20ms);
    auto start = Clock::now();
    flag.cancel();
    sleeper.join();
    EXPECT_FALSE(full_time);
    // Loose enough for a slow machine, yet far below the 60 s that an unbroken sleep would take.
    EXPECT_LT(Clock::now() - start, 5s);
    // Raised, it stays raised: later sleeps end at once until a reset.
    EXPECT_TRUE(flag.cancelled());
    EXPECT_FALSE(flag.sleep_for(60s));
    flag.reset();
    EXPECT_FALSE(flag.cancelled());
    EXPECT_TRUE(flag.sleep_for(1ms));
}

}  // namespace
}  // namespace brivo::common
