// The global-shortcut facility on X11: a passive key grab on the root window
// through keybinder, which also grabs the combination with Caps Lock, Num Lock and
// Scroll Lock on. The facility reads the grabbed presses itself, the lock keys set
// aside. A held combination is one press: the keyboard's auto-repeat is ignored
// until the key is released.
#pragma once

#include "shortcut/shortcut.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace brivo::shortcut {

// Main thread only: initialises keybinder and gives the facility, or why a
// global shortcut cannot be had on this display. `on_key` runs on the main
// thread for every press and release of the registered combination.
std::expected<std::shared_ptr<ShortcutFacility>, std::string> make_keybinder_facility(
    std::function<void(KeyState)> on_key);

}  // namespace brivo::shortcut
