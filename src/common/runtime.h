// Threads and tasks: a worker pool that grows on demand, named threads,
// cancellable sleeps, one-shot and watch channels, and the way to the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace brivo::inline common {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::steady_clock::duration;

// ---- worker pool ---------------------------------------------------------
// Runs `job` on a pool thread. The pool has no fixed size: a job never waits
// behind others that block; idle workers retire after a minute. A job that
// throws is logged and dropped.
void spawn(std::function<void()> job);

// Runs blocking work and gives its result, or "the job failed" when it threw.
// It runs on the calling thread, which is already off the main thread (command
// bodies and background jobs run on pool threads); never call it on the main thread.
enum class JobError { Failed };
template <typename F>
auto run_blocking(F&& work) -> std::expected<decltype(work()), JobError>;

// Number of live pool workers (for tests).
std::size_t pool_worker_count();
// How long an idle worker waits for a job before it retires (a minute; tests shorten it).
void set_pool_idle_timeout(Duration timeout);

// Starts a named long-lived thread (the kernel keeps 15 bytes of the name).
std::jthread spawn_named(std::string name, std::function<void(std::stop_token)> body);
void set_current_thread_name(const std::string& name);

// ---- cancellation --------------------------------------------------------
// A flag that wakes sleepers when raised.
class CancelFlag {
public:
    void cancel();
    bool cancelled() const;
    void reset();
    // Sleeps `d` unless cancelled first; true when the full time passed.
    bool sleep_for(Duration d) const;
    bool sleep_until(Clock::time_point t) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool cancelled_ = false;
};

// ---- one-shot channel ----------------------------------------------------
enum class RecvError { Closed, Timeout };

namespace detail {
template <typename T>
struct OneShotCore {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) { close(); core_ = std::move(other.core_); }
        return *this;
    }
    ~OneShotSender() { close(); }
    // False when the receiver is gone (the value is dropped).
    bool send(T value) {
        if (!core_) return false;
        bool delivered;
        {
            std::lock_guard lock(core_->mutex);
            delivered = !core_->receiver_gone;
            if (delivered) core_->value = std::move(value);
            core_->sender_gone = true;
        }
        core_->cv.notify_all();
        core_.reset();
        return delivered;
    }
    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return !core_->receiver_gone;
    }

private:
    void close() {
        if (!core_) return;
        { std::lock_guard lock(core_->mutex); core_->sender_gone = true; }
        core_->cv.notify_all();
        core_.reset();
    }
    std::shared_ptr<detail::OneShotCore<T>> core_;
};

template <typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver() {
        if (core_) { std::lock_guard lock(core_->mutex); core_->receiver_gone = true; }
    }
    // Waits for the value; Closed when the sender went away without sending.
    std::expected<T, RecvError> wait() {
        std::unique_lock lock(core_->mutex);
        core_->cv.wait(lock, [&] { return core_->value.has_value() || core_->sender_gone; });
        return take(lock);
    }
    std::expected<T, RecvError> wait_for(Duration d) {
        std::unique_lock lock(core_->mutex);
        if (!core_->cv.wait_for(lock, d, [&] { return core_->value.has_value() || core_->sender_gone; }))
            return std::unexpected(RecvError::Timeout);
        return take(lock);
    }

private:
    std::expected<T, RecvError> take(std::unique_lock<std::mutex>&) {
        if (core_->value) { T v = std::move(*core_->value); core_->value.reset(); return v; }
        return std::unexpected(RecvError::Closed);
    }
    std::shared_ptr<detail::OneShotCore<T>> core_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto core = std::make_shared<detail::OneShotCore<T>>();
    return {OneShotSender<T>(core), OneShotReceiver<T>(core)};
}

// ---- watch channel -------------------------------------------------------
// One value that many may read; receivers can wait for the next change.
template <typename T>
class Watch {
public:
    explicit Watch(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
    void send(T value) {
        { std::lock_guard lock(state_->mutex); state_->value = std::move(value); ++state_->version; }
        state_->cv.notify_all();
    }
    T get() const { std::lock_guard lock(state_->mutex); return state_->value; }
    std::uint64_t version() const { std::lock_guard lock(state_->mutex); return state_->version; }
    // Waits until the version moves past `seen` (or the time passes); gives the new version.
    std::optional<std::uint64_t> wait_changed(std::uint64_t seen, Duration timeout) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_for(lock, timeout, [&] { return state_->version != seen; })) return std::nullopt;
        return state_->version;
    }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        mutable std::mutex mutex;
        mutable std::condition_variable cv;
        T value;
        std::uint64_t version = 0;
    };
    std::shared_ptr<State> state_;
};

// ---- the main thread -----------------------------------------------------
// The GTK main thread owns windows, menus, the tray and dialogs.
void mark_main_thread();  // called once by the program's start on the main thread
bool on_main_thread();
// Queues `fn` on the main loop (runs inline when already on the main thread).
void on_main(std::function<void()> fn);
// Queues `fn` on the main loop from any thread, the main one included: jobs queued
// this way run in the order they were queued, after every job queued before them.
void queue_on_main(std::function<void()> fn);
// Runs `fn` on the main thread and waits for it; false when the main loop did
// not run it within `timeout` (it may still run later). Inline on the main thread.
bool on_main_wait(std::function<void()> fn, Duration timeout);

// ---- template bodies -----------------------------------------------------
void log_failed_job(const char* what);

template <typename F>
auto run_blocking(F&& work) -> std::expected<decltype(work()), JobError> {
    using R = decltype(work());
    try {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return std::expected<R, JobError>(work());
        }
    } catch (const std::exception& e) {
        log_failed_job(e.what());
    } catch (...) {
        log_failed_job("unknown");
    }
    return std::unexpected(JobError::Failed);
}

}  // namespace brivo::common
