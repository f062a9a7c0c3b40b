// The pet's animation and the events that tell the pet page about it.
//
// `set_pet_anim` is the one way to change the animation: it stores it, advances
// the animation generation (so the engine can tell that someone else changed it)
// and sends "kessa://anim". Events are broadcast as compact JSON; a failed
// delivery is logged ("evento {} non inviato: {}") and otherwise ignored.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brivo::pet {

inline constexpr std::string_view kAnimEvent = "kessa://anim";
inline constexpr std::string_view kLookEvent = "kessa://look";
inline constexpr std::string_view kSoundEvent = "kessa://sound";
inline constexpr std::string_view kVisibleEvent = "kessa://visible";
inline constexpr std::string_view kClipEvent = "kessa://clip";
inline constexpr std::string_view kSayEvent = "kessa://say";
inline constexpr std::string_view kOutfitEvent = "kessa://outfit";

// Broadcasts one event; a refusal is logged as a warning.
void emit_pet_event(const PetApp& app, std::string_view name, std::string payload_json);

// Stores the animation and facing (unless Keep), advances the generation and sends
// {"anim", "facing", "speed_px_s"} (the speed null when absent or not finite).
// Returns the new generation. The event goes out even when nothing changed.
std::uint64_t set_pet_anim(const PetApp& app, Anim anim, Facing facing, std::optional<double> speed_px_s);

// The "kessa://anim" payload.
std::string anim_payload(Anim anim, bool facing_right, std::optional<double> speed_px_s);

// True while nobody changed the animation since `generation`.
bool anim_still_current(const PetApp& app, std::uint64_t generation);

// The skin's length, else the built-in one, else 2000 ms.
std::uint64_t anim_duration_ms(const PetApp& app, Anim anim);

// "kessa://look" {"at": [x, y]} in stage units, or {"at": null} to look ahead.
void emit_look(const PetApp& app, std::optional<std::pair<double, double>> at);

// "kessa://sound" {"name", "volume"} unless the settings turn sound off (or do not
// exist yet), the focus timer works, the pet sleeps or hides for a full-screen
// application, do-not-disturb is on, or the last sound is under 1.5 s old (dropped,
// not delayed).
void play_sound(const PetApp& app, Sound sound);

}  // namespace brivo::pet
