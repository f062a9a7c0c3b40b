// The vitals model: mood drifts toward 60 (halfway in 30 minutes' time constant),
// energy moves by the rate of the animation shown, effortful acts cost energy, and
// the time away between two runs is charged once at start (at most 12 hours).
// Every change ends with both values clamped to 0..100.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>

namespace brivo::pet {

Vitals clamp_vitals(Vitals vitals);

// The time away charged at start: at most 43200 seconds; mood relaxes toward 60,
// energy grows by 4 a minute.
Vitals catch_up_vitals(Vitals vitals, std::uint64_t seconds_away);

// `minutes` of relaxation at `rate` energy per minute.
Vitals relax_vitals(Vitals vitals, double minutes, double rate);

// Charges the time since `last_tick` (the engine keeps that instant, which becomes
// now) at the rate of the current animation. A clock that went backwards charges 0;
// a long gap is charged in full.
void tick_vitals(const PetApp& app, Clock::time_point& last_tick);

// The pounce: mood +2, energy -4.
void play_cost(const PetApp& app);
// About to climb onto a window: energy -3.
void tire(const PetApp& app);
// Petting, teasing, a click or a throw: `delta` added to mood (both values clamped).
void change_mood(const PetApp& app, double delta);
// A one-shot starts: its cost comes off energy (mood only clamped).
void take_one_shot_cost(const PetApp& app, Anim anim);

}  // namespace brivo::pet
