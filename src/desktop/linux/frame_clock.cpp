/*
 * Drives a tick callback from a dedicated thread at the monitor's refresh rate. The thread sleeps
 * on a condition variable while stopped and until the next deadline while ticking; start, stop and
 * the destructor only change flags under the mutex that the loop reads. The callback runs on that
 * thread with the mutex released.
 */
#include "desktop/linux/frame_clock.h"

#include "common/runtime.h"
#include "desktop/linux/x11_queries.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brivo::desktop {
namespace {

constexpr double FALLBACK_RATE_HZ = 60.0;

class FrameClock final : public FrameSource {
public:
    // The rate must be above zero, as the interval is its reciprocal. The thread starts in the
    // body, once the fields it uses are initialised.
    FrameClock(std::function<void()> tick, double rate_hz)
        : tick_(std::move(tick)),
          interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_hz))) {
        thread_ = spawn_named("brivo-frames", [this](std::stop_token stop) { run(stop); });
    }

    ~FrameClock() override {
        thread_.request_stop();
        {
            // Setting the flag under the mutex keeps the thread from missing the wake-up between
            // testing its condition and falling asleep. The join then ends all use of the fields,
            // so the clock must not be destroyed from inside its own tick.
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool start() override {
        {
            std::lock_guard lock(mutex_);
            ticking_ = true;
        }
        wake_.notify_all();
        return true;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        ticking_ = false;
    }

private:
    void run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (!ending_ && !stop.stop_requested()) {
            if (!ticking_) {
                wake_.wait(lock, [&] { return ticking_ || ending_; });
                // The schedule restarts here, so the first tick comes one interval after waking
                // and time spent stopped is not made up.
                next_ = Clock::now() + interval_;
                continue;
            }
            // Sleeps on the condition so that stop and ending wake it at once.
            if (wake_.wait_until(lock, next_, [&] { return !ticking_ || ending_; })) continue;
            next_ += interval_;
            // At 60 Hz, if a tick due at 0 ms takes 50 ms, one late tick follows at 50 ms and the
            // next is due near 67 ms, not 33.
            if (next_ < Clock::now()) next_ = Clock::now() + interval_;  // fell behind: no burst
            // Unlocked so that the callback may call start or stop; a stop from another thread can
            // therefore return while a tick is still running.
            lock.unlock();
            tick_();
            lock.lock();
        }
    }

    std::function<void()> tick_;
    Clock::duration interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ticking_ = false;
    bool ending_ = false;
    Clock::time_point next_{};
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<FrameSource> make_frame_clock(std::function<void()> tick) {
    // The outer result is empty when the query fails, the inner one when no rate is known; only
    // the latter falls back to 60 Hz.
    auto rate = x11::query<std::optional<double>>([](x11::Connection& c) { return x11::refresh_rate_hz(c); });
    if (!rate) return nullptr;
    return std::make_unique<FrameClock>(std::move(tick), rate->value_or(FALLBACK_RATE_HZ));
}

}  // namespace brivo::desktop
