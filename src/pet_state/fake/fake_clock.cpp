/*
 * Keeps simulated time under one mutex: a monotonic instant, a wall time derived from it and a
 * list of timers. Advancing, sleeping and waiting go through take_due, which picks one timer,
 * moves the clock to it and hands the action back. The caller runs it with the mutex free, so an
 * action may read the clock or set further timers.
 */
#include "pet_state/fake/fake_clock.h"

#include <algorithm>

namespace brivo::pet {

using namespace std::chrono_literals;

// An arbitrary start far from the epoch of either clock; 2026-01-01T00:00:00Z on the wall.
FakeClock::FakeClock()
    : start_(time_point{} + 1000h), now_(start_), wall_at_start_(SystemTime{} + std::chrono::seconds(1767225600)) {}

Clock::time_point FakeClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

SystemTime FakeClock::wall_now() {
    std::lock_guard lock(mutex_);
    return wall_at_start_ + std::chrono::duration_cast<SystemTime::duration>(now_ - start_);
}

void FakeClock::sleep_until(time_point deadline) { advance_to(deadline); }

void FakeClock::after(duration delay, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero, so no timer is due before the current instant.
    timers_.push_back(Timer{now_ + std::max(delay, duration::zero()), next_order_++, std::move(action)});
}

void FakeClock::advance(duration span) { advance_to(now() + span); }

std::function<void()> FakeClock::take_due(time_point deadline) {
    std::lock_guard lock(mutex_);
    const auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (due == timers_.end() || due->due > deadline) {
        // A deadline already past leaves the clock where it is; time does not run backwards.
        now_ = std::max(now_, deadline);
        return {};
    }
    now_ = std::max(now_, due->due);
    std::function<void()> action = std::move(due->action);
    timers_.erase(due);
    // A timer whose action is empty still counts as having run.
    return action ? action : [] {};
}

void FakeClock::advance_to(time_point deadline) {
    while (auto action = take_due(deadline)) action();
}

bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable&, time_point deadline,
                           const std::function<bool()>& ready) {
    while (!ready()) {
        lock.unlock();
        auto action = take_due(deadline);
        if (action) action();
        lock.lock();
        // No timer was left before the deadline, so the condition gets one last look.
        if (!action) return ready();
    }
    return true;
}

void FakeClock::set_wall(SystemTime wall) {
    std::lock_guard lock(mutex_);
    // With 10 s passed since the start this stores wall minus 10 s, and wall_now adds the 10 s
    // again.
    wall_at_start_ = wall - std::chrono::duration_cast<SystemTime::duration>(now_ - start_);
}

std::size_t FakeClock::pending_timers() {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void FakeClock::drop_timers() {
    // Declared outside the locked block so that the actions are destroyed after the mutex is free;
    // their captures may reach back into this clock.
    std::vector<Timer> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(timers_);
    }
}

}  // namespace brivo::pet
