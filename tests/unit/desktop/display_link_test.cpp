#include "desktop/display_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brivo::desktop {
namespace {

using namespace std::chrono_literals;

// Counts what the link does with its sources; ticks come from the test.
struct SourceLog {
    int made = 0;
    int started = 0;
    int stopped = 0;
    int destroyed = 0;
    bool refuse_start = false;
    bool refuse_make = false;
    std::function<void()> tick;
};

class ManualSource final : public FrameSource {
public:
    explicit ManualSource(SourceLog& log) : log_(log) {}
    ~ManualSource() override { ++log_.destroyed; }
    bool start() override {
        ++log_.started;
        return !log_.refuse_start;
    }
    void stop() override { ++log_.stopped; }

private:
    SourceLog& log_;
};

FrameSourceFactory factory(SourceLog& log) {
    return [&log](std::function<void()> tick) -> std::unique_ptr<FrameSource> {
        if (log.refuse_make) return nullptr;
        ++log.made;
        log.tick = std::move(tick);
        return std::make_unique<ManualSource>(log);
    };
}

TEST(DisplayLinkTest, StartingARunningLinkOrStoppingAStoppedOneDoesNothing) {
    SourceLog log;
    DisplayLink link(factory(log));
    link.set_running(false);
    EXPECT_EQ(log.made, 0);
    link.set_running(true);
    link.set_running(true);
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.started, 1);
    link.set_running(false);
    link.set_running(false);
    EXPECT_EQ(log.stopped, 1);
    // A stopped link stays allocated and starts again without being made anew.
    link.set_running(true);
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.started, 2);
}

TEST(DisplayLinkTest, AWaitEndsAtTheNextTick) {
    SourceLog log;
    DisplayLink link(factory(log));
    link.set_running(true);
    // Ticks keep coming until the wait has seen one, as a real source's would: a
    // single tick could land before the wait starts counting.
    std::atomic<bool> seen = false;
    std::jthread ticker([&] {
        while (!seen) {
            link.tick();
            std::this_thread::sleep_for(2ms);
        }
    });
    // A busy machine can hold the ticker back past the silence limit; that wait ends
    // without a frame and drops the link, so the next try starts it again. A link
    // that never wakes its waiter fails every try.
    bool woke = false;
    for (int attempt = 0; attempt < 20 && !woke; ++attempt) {
        link.set_running(true);
        woke = link.wait_frame();
    }
    seen = true;
    EXPECT_TRUE(woke);
    EXPECT_TRUE(link.running());
}

TEST(DisplayLinkTest, AWaitOnAStoppedLinkReturnsAtOnce) {
    SourceLog log;
    DisplayLink link(factory(log));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.wait_frame());
    link.set_running(true);
    link.set_running(false);
    EXPECT_FALSE(link.wait_frame());
    // Neither wait sat out the silence limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, DisplayLink::SILENCE_LIMIT);
}

TEST(DisplayLinkTest, ASilentLinkIsDroppedAndTheNextStartMakesANewOne) {
    SourceLog log;
    DisplayLink link(factory(log));
    link.set_running(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.wait_frame());
    EXPECT_GE(std::chrono::steady_clock::now() - start, DisplayLink::SILENCE_LIMIT);
    EXPECT_FALSE(link.running());
    EXPECT_FALSE(link.has_source());
    EXPECT_EQ(log.destroyed, 1);
    link.set_running(true);
    EXPECT_EQ(log.made, 2);
    EXPECT_TRUE(link.running());
}

TEST(DisplayLinkTest, ALinkThatCannotBeMadeOrStartedStaysOff) {
    SourceLog log;
    DisplayLink link(factory(log));
    log.refuse_make = true;
    link.set_running(true);
    EXPECT_FALSE(link.running());
    EXPECT_FALSE(link.wait_frame());

    log.refuse_make = false;
    log.refuse_start = true;
    link.set_running(true);
    EXPECT_FALSE(link.running());
    EXPECT_FALSE(link.has_source());
    EXPECT_EQ(log.destroyed, 1);
    log.refuse_start = false;
    link.set_running(true);
    EXPECT_EQ(log.made, 2);
    EXPECT_TRUE(link.running());
}

}  // namespace
}  // namespace brivo::desktop
