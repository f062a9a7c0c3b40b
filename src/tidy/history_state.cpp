#include "tidy/history_state.h"

#include "tidy/recovery_gate.h"
#include "tidy/undo_item.h"

#include <mutex>

namespace brivo::tidy {

namespace {

// The undo lock is held by an undo throughout and by a confirmation from its first
// record to its end: what a clear is refused for.
bool undo_lock_held(core::AppState& state) {
    std::unique_lock probe(state.undo, std::try_to_lock);
    return !probe.owns_lock();
}

}  // namespace

HistoryState history_state(core::AppState& state) {
    return HistoryState{history_revision(), tidy_up_under_way() || recovery_gate_closed() || undo_lock_held(state)};
}

}  // namespace brivo::tidy
