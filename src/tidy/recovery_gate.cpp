#include "tidy/recovery_gate.h"

#include <condition_variable>
#include <mutex>

namespace brivo::tidy {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;
};

Gate& gate() {
    static Gate shared;
    return shared;
}

}  // namespace

void close_recovery_gate() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.closed = true;
}

void open_recovery_gate() {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.closed = false;
    }
    g.opened.notify_all();
}

void wait_for_start_recovery() {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.opened.wait(lock, [&g] { return !g.closed; });
}

bool start_recovery_under_way() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed;
}

}  // namespace brivo::tidy
