// The display link: ticks at the monitor's refresh rate that pace the pet's moves.
//
// Three parties share it: set_running (the engine thread, at the start and end of
// a move), the tick callback (the source's own thread, at every refresh) and
// wait_frame (the engine thread, between steps). The source handle and the running
// flag are atomics the callback never touches; the frame counter is the only data
// under the mutex, and the callback holds it only for the increment.
//
// A link that cannot be created or started stays off, unlogged: the engine then
// paces itself on its own timer. A waiter that sees no tick for 100 ms drops the
// link; the next start creates a fresh one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace brivo::desktop {

// Where ticks come from (the Linux frame clock; scripted in tests).
class FrameSource {
public:
    virtual ~FrameSource() = default;  // stops the source for good
    virtual bool start() = 0;          // false: it could not start
    virtual void stop() = 0;           // kept for a later start
};

// Makes a source that calls `tick` at every refresh; null when none can be made.
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>(std::function<void()> tick)>;

class DisplayLink {
public:
    static constexpr std::chrono::milliseconds SILENCE_LIMIT{100};

    explicit DisplayLink(FrameSourceFactory factory);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void set_running(bool running);
    // True when a tick arrived; false at once when the link is off, and false
    // after SILENCE_LIMIT without a tick (the link is then dropped).
    bool wait_frame();
    // The source's callback: counts the frame and wakes the waiters.
    void tick();

    bool running() const { return running_.load(); }
    bool has_source() const { return source_.load() != nullptr; }

private:
    void drop_source();

    FrameSourceFactory factory_;
    std::atomic<FrameSource*> source_{nullptr};
    std::atomic<bool> running_{false};
    std::mutex frame_mutex_;
    std::condition_variable tick_signal_;
    std::uint64_t frames_ = 0;  // only grows
};

}  // namespace brivo::desktop
