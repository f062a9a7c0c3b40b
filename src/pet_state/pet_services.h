// Small services the rest of the program calls when the pet has to react: dress
// it for a document category, play an animation for a while, close the preview
// window now or later, open the chat without waiting, show or hide the pet,
// switch do-not-disturb, and release a held bubble.
//
// The delayed ones follow one rule, the latest wins: each carries the value of a
// counter of `PetState` taken when it was scheduled (the animation generation, the
// preview token, the bubble token) and acts only while that counter has not moved.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brivo::pet {

// Stores the outfit and sends "kessa://outfit" {"outfit": key or null}.
void set_outfit(const PetApp& app, std::optional<settings::Category> outfit);
std::string outfit_payload(std::optional<settings::Category> outfit);

// Shows `anim` now (facing kept) and goes back to idle after `ms` unless someone
// changed the animation meanwhile or the pet is busy reading.
void play_anim_for(const PetApp& app, Anim anim, std::uint64_t ms);
// The delayed half of play_anim_for.
void return_to_idle_later(const PetApp& app, std::uint64_t generation, std::uint64_t ms);

// Closes the window "preview" when it exists, then sends Refresh either way.
void close_preview_window(const PetApp& app);
// Closes the preview after `ms` unless a newer preview was opened meanwhile.
void close_preview_later(const PetApp& app, std::uint64_t ms);
// The identity of the preview last opened, and the delayed close of exactly that
// preview (for a caller that must read the identity earlier than it schedules).
std::uint64_t current_preview_token(const PetApp& app);
void close_preview_later_if_current(const PetApp& app, std::uint64_t token, std::uint64_t ms);

// Opens the chat window in a task of its own and returns at once.
void open_chat_async(const PetApp& app);

// Hides the pet window when it is visible, shows it otherwise, then sends Refresh.
// Nothing at all when the window does not exist.
void toggle_pet_window(const PetApp& app);

// Stores do-not-disturb, writes state.json, then sends DndChanged.
void set_dnd(const PetApp& app, bool on);
// Sets the tray's do-not-disturb check mark from the flag (no tray: nothing).
void refresh_dnd_item(const PetApp& app);

// The pointer let go of a held bubble: 2720 ms later hide it if `token` is current.
void release_bubble_hold(const PetApp& app, std::uint64_t token);
// 220 ms later hide the bubble if `token` is current.
void hide_bubble_later_task(const PetApp& app, std::uint64_t token);

}  // namespace brivo::pet
