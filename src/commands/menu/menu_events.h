// What the two menus do: `on_menu_event` receives every choice of the tray and of
// the pet's context menu (on the main thread, where it never waits: everything but
// stopping a reading and quitting runs as a task), and `show_pet_menu` builds the
// pet's context menu for a secondary click and pops it up over the pet.
#pragma once

#include "pet_state/pet_app.h"

#include <functional>
#include <memory>
#include <string_view>

namespace brivo::commands {

struct MenuEnv {
    std::shared_ptr<const pet::PetApp> pet;
    std::function<void()> quit;  // ends the main loop; the program exits with status 0
};

void on_menu_event(const MenuEnv& env, std::string_view id);

// Blocking (it reads the archive for the undo item): run it as a task.
void show_pet_menu(const MenuEnv& env);

}  // namespace brivo::commands
