// What a page that shows the history needs to follow it without hearing events:
// a number that moves whenever the history may have changed, and whether work on
// files runs now (a tidy-up being confirmed, an undo, the start's recovery).
// While work runs a clear is refused and the newest tidy-up may still grow.
#pragma once

#include "core/app_state.h"

#include <cstdint>

namespace brivo::tidy {

struct HistoryState {
    std::uint64_t revision = 0;
    bool working = false;
};

// Cheap: no archive access.
HistoryState history_state(core::AppState& state);

}  // namespace brivo::tidy
