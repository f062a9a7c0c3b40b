// The pet's visits to the three places beside the floor: the top of the front
// window, a screen edge and the space behind the front window. When the engine
// sends the pet there (the place choice at a plan end on the ground), what it does
// there (the plan ends of the hidden places), and why it comes back (the checks
// of every turn while it is away from the floor).
//
// "Behind a window" is a clip at the window's edge: the pet window stays above
// every other window, it only shows the part of the pet beside the edge.
#pragma once

#include "pet_state/engine.h"

#include <optional>

namespace brivo::pet {

// What the place choice picked (none: stay on the floor).
enum class VisitKind : std::uint8_t { WindowTop, Edge, Behind };
// The draw of the place choice: by energy, mood, activity, settings and cooldowns.
std::optional<VisitKind> choose_visit(EngineState& engine);

// The place choice and the visit it picked. None when no place was chosen or the
// chosen one is impossible now (the plan end goes on); else the message a move
// handed back, if any.
std::optional<std::optional<EngineMsg>> try_visit(EngineState& engine);

// The checks of a turn while the pet is on or behind a window or at an edge.
// None when no move started; else the message a move handed back, if any.
std::optional<std::optional<EngineMsg>> place_checks(EngineState& engine);

// The plan end at a screen edge or behind a window.
std::optional<EngineMsg> hidden_plan_end(EngineState& engine);

}  // namespace brivo::pet
