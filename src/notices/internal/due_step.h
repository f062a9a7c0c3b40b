// The notices job's step for due reminders, run by every pass that does not brief.
#pragma once

#include "common/time.h"
#include "notices/notices.h"

namespace brivo::notices {

// Below this many idle seconds the user counts as at the computer.
inline constexpr std::uint64_t kPresentIdleSecs = 120;

struct DueStepInputs {
    Date today;
    TimeOfDay now;   // whole minutes
    TimeOfDay from;  // the earliest time of day for new notices
    std::uint64_t idle = 0;
    bool can = false;  // can_show_notice
};

namespace detail {
void due_reminder_step(const pet::PetApp& app, core::AppState& state, Notices& notices, const DueStepInputs& in);
}  // namespace detail

}  // namespace brivo::notices
