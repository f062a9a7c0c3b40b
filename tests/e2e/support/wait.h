// Waiting for a condition rather than for a time: a loaded machine (CI may have two
// cores, and other builds run beside the tests) makes the X server, the window
// manager, helpers and the program slow, never wrong.
#pragma once

#include "support/process.h"

#include <chrono>
#include <thread>

namespace brivo::e2e {

// True as soon as `condition()` holds, checked every `poll`; false when `timeout`
// passed without it.
template <typename F>
bool eventually(F condition, Duration timeout = std::chrono::seconds(20),
                Duration poll = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

}  // namespace brivo::e2e
