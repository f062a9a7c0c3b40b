/*
 * Exercises the two ways threads pass values here: a one-shot channel, whose receiver waits for
 * one value, and a Watch, whose copies share the latest value and a version number. The one-shot
 * tests cover delivery, timeout and either end going away. The Watch test follows the version from
 * one change to the next.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivo::inline common {
namespace {

using namespace std::chrono_literals;

TEST(OneShotTest, DeliversTheValue) {
    auto [sender, receiver] = oneshot<std::string>();
    EXPECT_TRUE(sender.receiver_alive());
    EXPECT_TRUE(sender.send("fatto"));
    EXPECT_EQ(receiver.wait(), "fatto");
}

TEST(OneShotTest, DroppingTheSenderWakesTheReceiverWithClosed) {
    auto [sender, receiver] = oneshot<int>();
    // The thread owns the sender and destroys it after 20 ms, while the receiver is waiting.
    // Returning within 5 s of a 60 s limit shows it was woken.
    std::thread dropper([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(s);
    });
    auto start = Clock::now();
    auto got = receiver.wait_for(60s);
    dropper.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), RecvError::Closed);
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(OneShotTest, WaitForTimesOut) {
    auto [sender, receiver] = oneshot<int>();
    auto got = receiver.wait_for(10ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), RecvError::Timeout);
    // A timeout leaves the channel open, so a later send still arrives.
    sender.send(3);
    EXPECT_EQ(receiver.wait(), 3);
}

TEST(OneShotTest, ASendToAGoneReceiverIsRefused) {
    auto [sender, receiver] = oneshot<int>();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.receiver_alive());
    EXPECT_FALSE(sender.send(1));
}

TEST(OneShotTest, AssigningOverASenderClosesItsChannel) {
    auto [first, first_receiver] = oneshot<int>();
    auto [second, second_receiver] = oneshot<int>();
    first = std::move(second);
    EXPECT_EQ(first_receiver.wait_for(1s).error(), RecvError::Closed);
    first.send(2);
    EXPECT_EQ(second_receiver.wait(), 2);
}

TEST(WatchTest, ReadersSeeTheLatestValueAndWaitForChanges) {
    Watch<int> watch(0);
    Watch<int> reader = watch;  // copies share the value
    EXPECT_EQ(reader.get(), 0);
    // Read before the writer starts, so its change can't slip by unnoticed.
    std::uint64_t seen = reader.version();
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        watch.send(5);
    });
    auto changed = reader.wait_changed(seen, 60s);
    writer.join();
    ASSERT_TRUE(changed);
    EXPECT_EQ(reader.get(), 5);
    EXPECT_EQ(reader.wait_changed(*changed, 10ms), std::nullopt);
    watch.send(5);  // the same value again still counts as a change
    EXPECT_EQ(reader.wait_changed(*changed, 10ms), *changed + 1);
}

}  // namespace
}  // namespace brivo::common
