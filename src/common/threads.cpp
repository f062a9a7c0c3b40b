// Named threads and cancellable sleeps.
#include "common/log.h"
#include "common/runtime.h"

#include <pthread.h>

namespace brivo::inline common {

void set_current_thread_name(const std::string& name) {
    // The kernel keeps 15 bytes and refuses longer names outright.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::jthread spawn_named(std::string name, std::function<void(std::stop_token)> body) {
    // The thread owns its name and body, so neither depends on the caller's variables. The token
    // is the jthread's own, signalled when the jthread is destroyed.
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        set_current_thread_name(name);
        // An exception leaving a thread's function would end the whole process; caught here, it
        // ends only this thread.
        try {
            body(stop);
        } catch (const std::exception& e) {
            log_error("brivo_lib::runtime", "thread {} terminato con un errore: {}", name, e.what());
        } catch (...) {
            log_error("brivo_lib::runtime", "thread {} terminato con un errore", name);
        }
    });
}

void CancelFlag::cancel() {
    {
        // Changed under the mutex, so a sleeper cannot miss the change between testing the flag
        // and blocking.
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    cv_.notify_all();
}

bool CancelFlag::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CancelFlag::reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

bool CancelFlag::sleep_for(Duration d) const {
    return sleep_until(Clock::now() + d);
}

bool CancelFlag::sleep_until(Clock::time_point t) const {
    std::unique_lock lock(mutex_);
    // True means the full time passed, false that the flag was set; a flag already set returns
    // false without waiting.
    return !cv_.wait_until(lock, t, [&] { return cancelled_; });
}

}  // namespace brivo::common
