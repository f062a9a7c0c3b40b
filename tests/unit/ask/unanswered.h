// A question the user leaves unanswered, in tests that drive the pet clock.
#pragma once

#include "ask/ask.h"
#include "pet_state/fake/fake_clock.h"
#include "support/eventually.h"

#include <chrono>

namespace brivo::ask::testing {

// Moves the pet clock on by the answer's 60 s until the pending question is over.
// A question is pending a moment before its 60 s start, so one move may come too
// early to count; the next ones end it.
inline bool leave_unanswered(AskState& state, pet::FakeClock& clock) {
    return brivo::testing::eventually([&] {
        if (!get_pending_ask(state)) return true;
        clock.advance(std::chrono::seconds(60));
        return false;
    });
}

}  // namespace brivo::ask::testing
