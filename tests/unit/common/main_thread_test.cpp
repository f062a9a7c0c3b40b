// The main thread here is a thread of the test that runs a GLib main loop on the
// default context, as the program's main thread does under GTK.
#include "common/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>

namespace brivo::inline common {
namespace {

using namespace std::chrono_literals;

// Starts a fresh main thread for each test and stops it afterwards, so queued work cannot leak
// from one test into the next.
class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop_ = g_main_loop_new(nullptr, FALSE);
        // SetUp waits on this until the new thread has marked itself, stored its id and acquired
        // the context. Without it a test could read main_id_ while it is being written.
        auto [ready_sender, ready] = oneshot<bool>();
        main_ = std::thread([this, s = std::move(ready_sender)]() mutable {
            mark_main_thread();
            main_id_ = std::this_thread::get_id();
            g_main_context_acquire(g_main_context_default());
            s.send(true);
            g_main_loop_run(loop_);
            g_main_context_release(g_main_context_default());
        });
        ready.wait();
    }
    void TearDown() override {
        // The quit is queued as work, so it runs inside the loop and after jobs queued earlier.
        // The join must come before the unref, because the thread uses loop_ until its run
        // returns.
        on_main([this] { g_main_loop_quit(loop_); });
        main_.join();
        g_main_loop_unref(loop_);
    }

    GMainLoop* loop_ = nullptr;
    std::thread main_;
    std::thread::id main_id_;
};

TEST_F(MainThreadTest, WaitingRunsTheWorkOnTheMainThread) {
    std::thread::id ran_on;
    EXPECT_FALSE(on_main_thread());
    EXPECT_TRUE(on_main_wait([&] { ran_on = std::this_thread::get_id(); }, 5s));
    EXPECT_EQ(ran_on, main_id_);
}

TEST_F(MainThreadTest, OnTheMainThreadWorkRunsInline) {
    std::vector<int> order;
    EXPECT_TRUE(on_main_wait(
        [&] {
            EXPECT_TRUE(on_main_thread());
            // Had this been queued instead of run inline, 1 would come after 3.
            on_main([&] { order.push_back(1); });
            // Waiting on the main thread from the main thread would never end: it runs inline.
            EXPECT_TRUE(on_main_wait([&] { order.push_back(2); }, 1h));
            order.push_back(3);
        },
        5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadTest, QueuedWorkRunsInOrder) {
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) on_main([&order, i] { order.push_back(i); });
    // Work runs in order, so when this empty job is done the 50 before it are done too, and order
    // can be read without a lock.
    ASSERT_TRUE(on_main_wait([] {}, 5s));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainThreadTest, ABusyMainThreadTimesOutTheWaitAndRunsTheWorkLater) {
    CancelFlag unblock;
    // Occupies the main thread until the cancel below, so the next wait cannot be served in its 50
    // ms.
    on_main([&] { unblock.sleep_for(60s); });
    std::atomic<bool> ran{false};
    auto start = Clock::now();
    // A timeout ends only the wait. The job stays queued and runs later, so what it captures by
    // reference has to outlive this call.
    EXPECT_FALSE(on_main_wait([&] { ran = true; }, 50ms));
    EXPECT_LT(Clock::now() - start, 5s);
    unblock.cancel();
    EXPECT_TRUE(on_main_wait([] {}, 5s));
    EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, AThrowingJobDoesNotStopTheLoop) {
    on_main([] { throw std::runtime_error("boom"); });
    // Succeeds only if the loop survived the exception of the job before it.
    EXPECT_TRUE(on_main_wait([] {}, 5s));
}

}  // namespace
}  // namespace brivo::common
