// Waiting in tests for something another thread does: a condition polled every
// few milliseconds with a generous limit, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace brivo::testing {

// True once `condition` holds; false when it still does not after `limit`.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace brivo::testing
