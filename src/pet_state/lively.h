// The engine's periodic checks, each on its own timer: hiding the pet while
// another program is full screen, sleep (at night or while the user is away) and
// the monitor the pet stands on, following the cursor with the eyes, the pounce
// on a cursor held still nearby, and saving the vitals.
#pragma once

#include "pet_state/engine.h"

#include <cstdint>
#include <optional>

namespace brivo::pet {

// Quiet hours: start and end as minutes of the day; equal times are never night.
bool is_night(std::uint32_t start, std::uint32_t end, std::uint32_t minute);
// Seconds of idle time that put the pet to sleep; none when the rule is off (0)
// or the value is too large to count.
std::optional<std::uint64_t> sleep_idle_limit(std::uint64_t minutes);

// The pet may follow the cursor: holding idle, sit or lie of its own, on the
// ground or a window top, shown, not busy, not sleepy, and the user present.
bool may_look_at_cursor(EngineState& engine);
// Looks ahead again (a null "kessa://look") when a target was sent.
void clear_look_target(EngineState& engine);

void fullscreen_check(EngineState& engine);
// The sleep check, then the monitor check.
void sleep_check(EngineState& engine);
void cursor_check(EngineState& engine);
void vitals_save(EngineState& engine);

// The pounce on a cursor held still near the head, at the plan end on the ground.
// None when it does not happen; else the message a move handed back, if any.
std::optional<std::optional<EngineMsg>> try_pounce(EngineState& engine);

}  // namespace brivo::pet
