// The pet's clock: monotonic time, wall time, sleeping until an instant and timer
// tasks. Everything the pet times (sound spacing, bubble lifetimes, delayed returns
// to idle, the early-page wait) goes through it, so tests drive time by hand
// (fake/fake_clock.h) instead of sleeping.
#pragma once

#include "common/time.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace brivo::pet {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual time_point now() = 0;
    virtual SystemTime wall_now() = 0;
    virtual void sleep_until(time_point deadline) = 0;
    // A timer: runs `action` as a task of its own once `delay` has passed and
    // returns at once. Timers are never cancelled; a stale one checks its token.
    virtual void after(duration delay, std::function<void()> action) = 0;

    void sleep_for(duration span) { sleep_until(now() + span); }

    // Waits on `signal` (its mutex held through `lock`, as a condition variable
    // wants) until `ready()` holds or `deadline` passes; answers ready(). The real
    // clock waits on the signal; a virtual clock runs its timers in order instead,
    // stopping at the first one after which `ready()` holds, so the wait ends at
    // the instant of that timer.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                            time_point deadline, const std::function<bool()>& ready);
};

// The real clocks; timers run on the worker pool.
std::shared_ptr<Clock> make_system_clock();

// Unix time in whole seconds; none when the clock is set before 1970.
std::optional<std::uint64_t> unix_seconds(SystemTime instant);

// A span in seconds.
inline double seconds_of(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// Whole milliseconds from `earlier` to `later`, 0 when the clock went backwards.
std::uint64_t whole_ms_between(Clock::time_point earlier, Clock::time_point later);

}  // namespace brivo::pet
