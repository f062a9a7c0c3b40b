#include "tidy/recovery_gate.h"

#include "common/text.h"
#include "pet_state/bubble.h"
#include "store/meta.h"
#include "tidy/stop_notices.h"

#include <condition_variable>
#include <mutex>

namespace brivo::tidy {

namespace {

using namespace std::chrono_literals;

constexpr TextPair kFinishingEarlierWork{"Un attimo: prima finisco il lavoro che si era interrotto.",
                                         "Just a moment: first I'm finishing the work that was interrupted."};
constexpr std::uint64_t kWaitLineMs = 5000;
constexpr std::uint64_t kNoticeTtlMs = 8000;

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

bool recovery_gate_closed() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed;
}

void wait_for_start_recovery(const pet::PetApp& app, store::Store* store) {
    if (recovery_gate_closed()) pet::say(app, kFinishingEarlierWork.str(), pet::BubbleMood::Info, kWaitLineMs);
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&g] { return !g.closed; });
    }
    if (store) show_stop_notices(app, *store, 0s);
}

std::size_t show_stop_notices(const pet::PetApp& app, store::Store& store, std::chrono::seconds first_delay) {
    // No wait at all when there is nothing to tell; and the first wait is not taken
    // in turn, so work at the gate meanwhile tells the lines before its answer.
    if (const auto kept = store::stop_notices(store); kept && kept->empty()) return 0;
    if (first_delay > 0s) app.clock->sleep_for(first_delay);
    bool first = true;
    return tell_stop_notices(store, [&](const std::string& line) {
        if (!first) app.clock->sleep_for(9s);  // each line waits for the one before it to go
        first = false;
        pet::show_bubble(app, pet::BubbleLine{line, pet::BubbleMood::Info, kNoticeTtlMs, std::nullopt});
    });
}

}  // namespace brivo::tidy
