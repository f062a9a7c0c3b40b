// A one-time flag for log lines that would otherwise repeat on every call.
#pragma once

#include <atomic>

namespace brivo::desktop {

class WarnOnce {
public:
    // True for the first caller only, also under concurrent first calls.
    bool first() { return !fired_.exchange(true, std::memory_order_relaxed); }
    // As never fired (tests run many starts in one process).
    void reset_for_tests() { fired_.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> fired_{false};
};

}  // namespace brivo::desktop
