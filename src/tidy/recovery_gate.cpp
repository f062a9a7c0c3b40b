#include "tidy/recovery_gate.h"

#include "common/text.h"
#include "pet_state/bubble.h"
#include "store/meta.h"
#include "tidy/stop_notices.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace brivo::tidy {

namespace {

using namespace std::chrono_literals;

constexpr TextPair kFinishingEarlierWork{"Un attimo: prima finisco il lavoro che si era interrotto.",
                                         "Just a moment: first I'm finishing the work that was interrupted."};
// Said again while the wait lasts, so that it stays on the page, or comes back
// after another line: a line lives a little longer than the time between two.
constexpr auto kWaitLineAgain = 4s;
constexpr std::uint64_t kWaitLineMs = 6000;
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
    std::optional<std::uint64_t> wait_line;
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        while (g.closed) {
            lock.unlock();
            // A working line (the page's moving bar) for as long as the wait lasts.
            wait_line = pet::say_answer(app, kFinishingEarlierWork.str(), pet::BubbleMood::Progress, kWaitLineMs);
            lock.lock();
            g.opened.wait_for(lock, kWaitLineAgain, [&g] { return !g.closed; });
        }
    }
    if (store) show_stop_notices(app, *store, 0s);
    if (wait_line) pet::withdraw_line(app, *wait_line);
}

std::size_t show_stop_notices(const pet::PetApp& app, store::Store& store, std::chrono::seconds first_delay) {
    // No wait at all when there is nothing to tell; and the first wait is not taken
    // in turn, so work at the gate meanwhile tells the lines before its answer.
    if (const auto kept = store::stop_notices(store); kept && kept->empty()) return 0;
    if (first_delay > 0s) app.clock->sleep_for(first_delay);
    // Each line waits in the bubble until the one before it has been read.
    return tell_stop_notices(store, [&](const std::string& line) {
        pet::show_bubble(app, pet::BubbleLine{line, pet::BubbleMood::Info, kNoticeTtlMs, std::nullopt});
    });
}

}  // namespace brivo::tidy
