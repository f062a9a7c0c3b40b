/*
 * Backs the pet's clock with the standard steady and system clocks, and turns time spans into
 * unsigned counts. Both conversions deal with negative spans before the cast, which would make
 * huge numbers of them.
 */
#include "pet_state/clock.h"

#include "common/runtime.h"

#include <thread>

namespace brivo::pet {
namespace {

class SystemClock final : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    SystemTime wall_now() override { return std::chrono::system_clock::now(); }
    void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
    void after(duration delay, std::function<void()> action) override {
        // Fixed before the task is spawned, so time spent waiting for a worker counts towards the
        // delay instead of adding to it.
        const time_point deadline = now() + delay;
        spawn([deadline, action = std::move(action)] {
            std::this_thread::sleep_until(deadline);
            action();
        });
    }
};

}  // namespace

bool Clock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, time_point deadline,
                       const std::function<bool()>& ready) {
    // `ready` is called with the lock held and again after each wake, so a spurious wake does not
    // end the wait.
    return signal.wait_until(lock, deadline, ready);
}

std::shared_ptr<Clock> make_system_clock() { return std::make_shared<SystemClock>(); }

std::optional<std::uint64_t> unix_seconds(SystemTime instant) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::uint64_t whole_ms_between(Clock::time_point earlier, Clock::time_point later) {
    if (later <= earlier) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count());
}

}  // namespace brivo::pet
