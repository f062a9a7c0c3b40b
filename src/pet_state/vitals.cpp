/*
 * Keeps the pet's mood and energy up to date from elapsed time and from single acts. The two model
 * functions work on plain values, while the other changes read both fields from the shared state,
 * compute new ones and write them back clamped. Ticks depend on an instant the caller keeps, so
 * they must run in time order.
 */
#include "pet_state/vitals.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brivo::pet {
namespace {

constexpr std::uint64_t kMaxSecondsAway = 43200;
constexpr double kRestMood = 60;
constexpr double kMoodMinutes = 30;
constexpr double kEnergyAwayPerMinute = 4;

double clamp_unit(double value) { return std::clamp(value, 0.0, 100.0); }

template <typename F>
void change_vitals(const PetApp& app, F change) {
    app.state->with([&](PetFields& f) {
        Vitals v = change(Vitals{f.mood, f.energy});
        v = clamp_vitals(v);
        f.mood = v.mood;
        f.energy = v.energy;
    });
}

}  // namespace

Vitals clamp_vitals(Vitals vitals) { return {clamp_unit(vitals.mood), clamp_unit(vitals.energy)}; }

Vitals catch_up_vitals(Vitals vitals, std::uint64_t seconds_away) {
    // The cap comes before the conversion, so 43200 seconds or more give 720 minutes.
    const double minutes = static_cast<double>(std::min(seconds_away, kMaxSecondsAway)) / 60.0;
    // After 30 minutes about 63% of the gap to 60 is closed: mood 0 becomes 37.9.
    vitals.mood += (kRestMood - vitals.mood) * (1.0 - std::exp(-minutes / kMoodMinutes));
    vitals.energy += kEnergyAwayPerMinute * minutes;
    return clamp_vitals(vitals);
}

Vitals relax_vitals(Vitals vitals, double minutes, double rate) {
    vitals.mood += (1.0 - std::exp(-minutes / kMoodMinutes)) * (kRestMood - vitals.mood);
    vitals.energy += rate * minutes;
    return clamp_vitals(vitals);
}

void tick_vitals(const PetApp& app, Clock::time_point& last_tick) {
    const Clock::time_point now = app.clock->now();
    const auto elapsed = now > last_tick ? now - last_tick : Clock::duration::zero();
    // Moved even when the clock went backwards, so the next tick measures from the new time.
    last_tick = now;
    const double minutes = std::chrono::duration<double>(elapsed).count() / 60.0;
    app.state->with([&](PetFields& f) {
        // The rate comes from the animation still in the state, so tick before switching to
        // another one.
        const Vitals v = relax_vitals(Vitals{f.mood, f.energy}, minutes, energy_rate_per_minute(f.anim));
        f.mood = v.mood;
        f.energy = v.energy;
    });
}

void play_cost(const PetApp& app) {
    change_vitals(app, [](Vitals v) { return Vitals{v.mood + 2, v.energy - 4}; });
}

void tire(const PetApp& app) {
    change_vitals(app, [](Vitals v) { return Vitals{v.mood, v.energy - 3}; });
}

void change_mood(const PetApp& app, double delta) {
    change_vitals(app, [delta](Vitals v) { return Vitals{v.mood + delta, v.energy}; });
}

void take_one_shot_cost(const PetApp& app, Anim anim) {
    change_vitals(app, [anim](Vitals v) { return Vitals{v.mood, v.energy - one_shot_cost(anim)}; });
}

}  // namespace brivo::pet
