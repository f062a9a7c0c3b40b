// The behaviour choice: what the pet does next when it stands on the ground or on
// a window top with nothing pending (hold a pose, play a one-shot, or walk), and
// how a walk is carried out there: leg length and direction, the pause half-way,
// turning back, and going over to a neighbouring monitor.
//
// The choice is a weighted random pick over a table whose weights follow mood,
// energy and the `activity` setting; every draw comes from the engine's generator.
#pragma once

#include "pet_state/engine.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace brivo::pet {

// One entry of a weight table: (weight, kind). Negative and NaN weights count 0.
using WeightedKind = std::pair<double, std::uint8_t>;
// The kind picked with probability weight / total; the first kind when every
// weight is 0 or rounding leaves the draw unmatched. Draws one word.
std::uint8_t pick_weighted(std::span<const WeightedKind> items, Rng& rng);

// The brain: the next plan for the current mood, energy, settings and
// last_plan_anim; `idle_seconds` is the user's idle time (unreadable counts 0).
PetPlan choose_plan(EngineState& engine, std::uint64_t idle_seconds);

// Starts a plan: last_plan_anim first, then the hold, the one-shot or the walk
// (along the window top while the pet stands on one). Answers a message a move
// handed back.
std::optional<EngineMsg> start_plan(EngineState& engine, const PetPlan& plan);

// The walk of a plan on the ground, at `speed` stage units per second.
std::optional<EngineMsg> walk_on_ground(EngineState& engine, double speed);
// The second half of a walk that paused half-way: on, or (three times in ten) back.
std::optional<EngineMsg> resume_pending_walk(EngineState& engine, PendingWalk walk);
// A walk along the window top the pet stands on.
std::optional<EngineMsg> walk_on_window_top(EngineState& engine, double speed);

}  // namespace brivo::pet
