// The global shortcut that opens and closes the chat bar from any program.
//
// A shortcut is stored as canonical text: the modifiers present in the fixed order
// Ctrl, Alt, Shift, Super, then the key, joined by "+" ("Ctrl+Alt+F"). Linux
// keyboards have no Cmd or Option key: the parser still accepts those words (a
// settings file written elsewhere reads), and the user sees "Super" and "Alt".
//
// Registration goes through the process's global-shortcut facility, an X11 key
// grab (keybinder_facility.h), installed by set-up with the key handler. A failed
// registration leaves its sentence in the `registered_shortcut` slot (the settings
// page shows it) and is told in the bubble once per run.
#pragma once

#include "pet_state/pet_app.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::shortcut {

inline constexpr const char* kLogTarget = "brivo_lib::shortcut";

// The canonical text of a user's shortcut, or the sentence that says what is wrong
// (in the interface language in force now).
std::expected<std::string, std::string> parse_shortcut(std::string_view text);

// The canonical text as the user sees it: "Shift" reads "Maiusc" and "Space"
// "Spazio" in Italian; everything else as it is.
std::string shortcut_display_text(std::string_view canonical);

// The facility's own reading of a canonical text: its GTK accelerator
// ("Ctrl+Alt+F" -> "<Control><Alt>f", "Shift+Super+Space" -> "<Shift><Super>space"),
// or why it cannot read it.
std::expected<std::string, std::string> shortcut_accelerator(std::string_view canonical);

// The sentence of the last shortcut problem; none when the shortcut is off or
// registered. Written and read under its own mutex.
void store_registered_shortcut(std::optional<std::string> problem);
std::optional<std::string> registered_shortcut();

// What the program needs of the global-shortcut facility. Registration must run
// on the main thread; implementations hand it there themselves.
class ShortcutFacility {
public:
    virtual ~ShortcutFacility() = default;
    // Releases every combination the program holds.
    virtual std::expected<void, std::string> unregister_all() = 0;
    // Grabs one combination, given as a GTK accelerator. A combination another
    // client holds fails with a text containing "already registered".
    virtual std::expected<void, std::string> register_accelerator(const std::string& accelerator) = 0;
};

// Set-up installs the facility once; none: the facility could not be installed.
void install_shortcut_facility(std::shared_ptr<ShortcutFacility> facility);
std::shared_ptr<ShortcutFacility> shortcut_facility();

// The sentence the settings page shows when the facility cannot be installed.
std::string facility_missing_text();

// Releases the program's combination and registers the configured one (nothing
// when it is switched off). Blocking: runs on the worker pool, never on the main
// thread. Problems go to the slot and, the first time in a run, to the bubble.
void register_chat_shortcut(const pet::PetApp& app);

enum class KeyState { Pressed, Released };
// The facility's key handler: a press starts `toggle` as a task of its own and
// returns at once; a release does nothing.
void on_global_shortcut(KeyState state, const std::function<void()>& toggle);

// Tests only: forget the facility, the slot and that a failure was told.
void reset_shortcut_state_for_tests();

}  // namespace brivo::shortcut
