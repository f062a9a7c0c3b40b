// `PetApp`: what the pet code reaches through the application handle. The shared
// `PetState`, the shell's windows and events, the desktop platform, the clock, and
// the hooks into modules that come later or live elsewhere (the settings in
// `AppState`, the focus timer, the chat window, the tray's check mark, the pet's
// menu). Every hook may be empty; an empty hook answers as the comment says.
//
// Start-up builds one and registers it before the shell runs; tests build their
// own with the fakes and pass it explicitly.
#pragma once

#include "desktop/platform.h"
#include "pet_state/clock.h"
#include "pet_state/pet_shell.h"
#include "pet_state/pet_state.h"
#include "settings/config.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivo::pet {

struct PetApp {
    std::shared_ptr<PetState> state = std::make_shared<PetState>();
    std::shared_ptr<PetShell> shell;
    const desktop::DesktopPlatform* platform = nullptr;
    std::shared_ptr<Clock> clock;

    // A copy of the settings; none while `AppState` is not registered (empty: none).
    std::function<std::optional<settings::Config>()> settings;
    // The focus timer is in its working phase (empty: false).
    std::function<bool()> focus_is_working;
    // Places the chat bar and the bubble together when the chat window exists
    // (empty: the bubble is placed beside the pet).
    std::function<void()> place_chat_window;
    // Shows, places and focuses the chat window (empty: the chat is not available).
    std::function<std::expected<void, std::string>()> open_chat_window;
    // Sets the tray's do-not-disturb check mark; none when there is no tray menu.
    std::function<std::optional<std::expected<void, std::string>>(bool on)> set_dnd_check;
    // Pops the pet's context menu up (empty: nothing happens).
    std::function<void()> show_pet_menu;
    // Sets the tray's focus item to the focus timer's current label (empty: no tray).
    std::function<void()> refresh_tray_menu;
};

// The program's handle, registered once by start-up; null before.
void register_pet_app(std::shared_ptr<const PetApp> app);
std::shared_ptr<const PetApp> registered_pet_app();

// The settings of the hook, none when it is empty or answers none.
std::optional<settings::Config> settings_copy(const PetApp& app);
bool focus_working(const PetApp& app);

}  // namespace brivo::pet
