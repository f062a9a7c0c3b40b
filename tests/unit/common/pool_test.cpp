/*
 * Checks that background jobs do not wait for each other, that an exception in a job is contained,
 * and that idle workers go away and come back. Jobs run on other threads, so results return
 * through one-shot channels with a time limit, and other effects are polled. The pool is shared by
 * the tests, so a changed setting has to be put back.
 */
#include "common/log.h"
#include "common/runtime.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace brivo::inline common {
namespace {

using namespace std::chrono_literals;

TEST(PoolTest, ANewJobRunsAtOnceWhile32JobsBlockForAMinute) {
    CancelFlag release;
    std::atomic<int> started{0}, finished{0};
    // The jobs refer to locals of this test, so it has to see all 32 finished before it returns.
    for (int i = 0; i < 32; ++i)
        spawn([&] {
            ++started;
            release.sleep_for(60s);
            ++finished;
        });
    auto [sender, receiver] = oneshot<int>();
    // The sender is moved into shared ownership so that the lambda holding it can be copied.
    auto shared_sender = std::make_shared<OneShotSender<int>>(std::move(sender));
    spawn([shared_sender] { shared_sender->send(7); });
    // The 32 blocked jobs would hold their workers for 60 s, so an answer within 5 s needs a 33rd
    // worker.
    EXPECT_EQ(receiver.wait_for(5s), 7);
    EXPECT_GE(pool_worker_count(), 33u);

    release.cancel();
    EXPECT_TRUE(testing::eventually([&] { return finished == 32; }));
    EXPECT_EQ(started, 32);
    EXPECT_EQ(finished, 32);
}

TEST(PoolTest, AThrowingJobIsLoggedAndThePoolGoesOn) {
    std::mutex mutex;
    std::vector<std::string> lines;
    ScopedLogCapture capture([&](LogLevel level, std::string_view target, std::string_view message) {
        // The capture is called from the worker that runs the failing job, so the list needs the
        // lock.
        std::lock_guard lock(mutex);
        if (level == LogLevel::Error) lines.push_back(fmt::format("{} {}", target, message));
    });
    spawn([] { throw std::runtime_error("boom"); });
    auto [sender, receiver] = oneshot<bool>();
    auto shared_sender = std::make_shared<OneShotSender<bool>>(std::move(sender));
    spawn([shared_sender] { shared_sender->send(true); });
    EXPECT_EQ(receiver.wait_for(5s), true);
    // The second job may answer before the first one's error is logged, so the line is waited for.
    EXPECT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mutex);
        return !lines.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{"brivo_lib::runtime lavoro in background fallito: boom"});
}

TEST(PoolTest, IdleWorkersRetire) {
    for (int i = 0; i < 4; ++i) spawn([] { std::this_thread::sleep_for(20ms); });
    EXPECT_GE(pool_worker_count(), 1u);
    set_pool_idle_timeout(50ms);
    EXPECT_TRUE(testing::eventually([] { return pool_worker_count() == 0; }));
    // The timeout applies to the whole pool and would otherwise stay at 50 ms for later tests.
    set_pool_idle_timeout(60s);
    // The pool starts again after every worker retired.
    auto [sender, receiver] = oneshot<int>();
    auto shared_sender = std::make_shared<OneShotSender<int>>(std::move(sender));
    spawn([shared_sender] { shared_sender->send(1); });
    EXPECT_EQ(receiver.wait_for(5s), 1);
}

TEST(RunBlockingTest, GivesTheResultOrFailed) {
    EXPECT_EQ(run_blocking([] { return 42; }), 42);
    EXPECT_TRUE(run_blocking([] {}).has_value());
    // The exception does not reach the caller; it comes back as an error value, without its text.
    auto failed = run_blocking([]() -> int { throw std::runtime_error("no"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), JobError::Failed);
}

}  // namespace
}  // namespace brivo::common
