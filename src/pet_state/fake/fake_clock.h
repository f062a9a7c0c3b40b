// A clock for tests: time moves only when the test (or a sleep) moves it.
//
// Timers (`after`) wait in a queue; `advance` and `advance_to` run every timer that
// falls due, in deadline order (equal deadlines in the order they were set), with
// the clock standing at each timer's deadline while it runs; timers set by a timer
// run too when they fall within the span. `wait_until` does the same and stops
// early at the first timer after which the waiter's condition holds. `sleep_until` is an advance: a body that
// sleeps 25 ms steps for 20 seconds returns at once, with the clock 20 s later.
#pragma once

#include "pet_state/clock.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace brivo::pet {

class FakeClock final : public Clock {
public:
    FakeClock();

    time_point now() override;
    SystemTime wall_now() override;
    void sleep_until(time_point deadline) override;
    void after(duration delay, std::function<void()> action) override;
    // Runs the timers due by `deadline` one by one (the caller's lock released
    // while each runs) until `ready()` holds; without one the clock stands at
    // `deadline` afterwards.
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, time_point deadline,
                    const std::function<bool()>& ready) override;

    void advance(duration span);
    void advance_to(time_point deadline);
    // Sets the wall clock at the current monotonic instant; it moves along with it.
    void set_wall(SystemTime wall);
    std::size_t pending_timers();
    // Forgets the timers not yet due (they may hold handles that hold this clock).
    void drop_timers();

    // The instant the clock started at, for measuring what passed.
    time_point start() const { return start_; }

private:
    // Takes the earliest timer due by `deadline` and moves the clock to it; an empty
    // action (the clock then stands at `deadline`) when there is none.
    std::function<void()> take_due(time_point deadline);

    struct Timer {
        time_point due;
        std::uint64_t order;
        std::function<void()> action;
    };

    std::mutex mutex_;
    time_point start_;
    time_point now_;
    SystemTime wall_at_start_;
    std::uint64_t next_order_ = 0;
    std::vector<Timer> timers_;
};

}  // namespace brivo::pet
