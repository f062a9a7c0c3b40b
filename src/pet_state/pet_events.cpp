/*
 * Turns changes of the pet into JSON events for the page. The animation path writes the shared
 * state first, takes the new generation from it and then broadcasts, so the engine can later
 * compare that number to learn whether its animation still stands. Sounds pass a check of settings
 * and state before they go out. Every event leaves through one sender, which logs a refusal and
 * carries on.
 */
#include "pet_state/pet_events.h"

#include "common/decimal.h"
#include "common/log.h"
#include "pet_state/internal/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";
constexpr auto kSoundSpacing = std::chrono::milliseconds(1500);
constexpr std::uint64_t kFallbackLengthMs = 2000;

nlohmann::ordered_json finite_or_null(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace

void emit_pet_event(const PetApp& app, std::string_view name, std::string payload_json) {
    if (auto sent = app.shell->emit(name, std::move(payload_json)); !sent) {
        log_warn(kLog, "evento {} non inviato: {}", name, sent.error());
    }
}

// The ordered JSON type keeps the keys in the order they are assigned here.
std::string anim_payload(Anim anim, bool facing_right, std::optional<double> speed_px_s) {
    nlohmann::ordered_json payload;
    payload["anim"] = anim_name(anim);
    payload["facing"] = facing_right ? "right" : "left";
    payload["speed_px_s"] = finite_or_null(speed_px_s);
    return payload.dump();
}

std::uint64_t set_pet_anim(const PetApp& app, Anim anim, Facing facing, std::optional<double> speed_px_s) {
    bool facing_right = true;
    // Animation, facing and generation change in one step; the facing is copied out so the event
    // tells what was stored, also for Keep. The event is sent after the state has been let go.
    const std::uint64_t generation = app.state->with([&](PetFields& f) {
        f.anim = anim;
        if (facing != Facing::Keep) f.facing_right = facing == Facing::Right;
        facing_right = f.facing_right;
        return ++f.anim_generation;
    });
    log_debug(kLog, "anim {} {}{}", anim_debug_name(anim), side_debug_name(facing_right ? Side::Right : Side::Left),
              speed_px_s ? fmt::format(" {} px/s", float_debug_text(*speed_px_s)) : std::string());
    emit_pet_event(app, kAnimEvent, anim_payload(anim, facing_right, speed_px_s));
    return generation;
}

bool anim_still_current(const PetApp& app, std::uint64_t generation) {
    return app.state->with([&](PetFields& f) { return f.anim_generation == generation; });
}

std::uint64_t anim_duration_ms(const PetApp& app, Anim anim) {
    const auto skin = app.state->with([&](PetFields& f) -> std::optional<std::uint64_t> {
        const auto it = f.durations.find(anim);
        if (it == f.durations.end()) return std::nullopt;
        return it->second;
    });
    // The state lookup yields none for an animation the skin gives no length, which lets the
    // built-in length and then the fallback step in.
    return skin.or_else([&] { return default_anim_length_ms(anim); }).value_or(kFallbackLengthMs);
}

void emit_look(const PetApp& app, std::optional<std::pair<double, double>> at) {
    nlohmann::ordered_json payload;
    payload["at"] = at ? nlohmann::ordered_json::array({at->first, at->second}) : nlohmann::ordered_json(nullptr);
    emit_pet_event(app, kLookEvent, payload.dump());
}

// Settings and focus come from hooks, so they are asked before the state is entered.
void play_sound(const PetApp& app, Sound sound) {
    const auto settings = settings_copy(app);
    if (!settings) return;
    const bool focus = focus_working(app);
    const auto now = app.clock->now();
    const bool plays = app.state->with([&](PetFields& f) {
        const bool allowed = settings->sound.enabled && !focus && f.anim != Anim::Sleep &&
                             !f.hidden_for_fullscreen && !f.dnd;
        // With a last sound at 10.0 s, one at 11.4 s is dropped and one at 11.5 s plays.
        const bool spaced = !f.last_sound || now - *f.last_sound >= kSoundSpacing;
        if (!allowed || !spaced) return false;
        // Stamped only for a sound that plays; a refused one does not push the next further away.
        f.last_sound = now;
        return true;
    });
    if (!plays) return;
    log_debug(kLog, "suono {}", sound_debug_name(sound));
    nlohmann::ordered_json payload;
    payload["name"] = sound_name(sound);
    payload["volume"] = std::clamp(widen_float(settings->sound.volume), 0.0, 1.0);
    emit_pet_event(app, kSoundEvent, payload.dump());
}

}  // namespace brivo::pet
