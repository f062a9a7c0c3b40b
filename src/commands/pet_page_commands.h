// The commands of the pet page (window `kessa`) and of the bubble page:
//   get_kessa_state  the pose, outfit, seasonal switch and clip to start from;
//   load_skin        the skin's manifest and SVG texts, and the animation lengths
//                    the engine waits for;
//   kessa_input      the user's gestures, handed to the pet engine (a double click
//                    also opens the chat; the context menu goes to the pet's menu only);
//   bubble_hold      keeps a timed bubble up while the pointer rests on it.
// The first two wait for the application state, since the pet page loads while
// start-up still runs.
#pragma once

#include "core/router.h"
#include "pet_state/pet_app.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace brivo::commands {

// The router's result: keys reach the page in the order the body put them.
using PageResult = core::CommandResult;

commands::PageResult get_kessa_state(const pet::PetApp& app);
commands::PageResult load_skin(const pet::PetApp& app);
commands::PageResult kessa_input(const pet::PetApp& app, const nlohmann::json& args);
commands::PageResult bubble_hold(const pet::PetApp& app, const nlohmann::json& args);

// Registers the four bodies with the command router. They reach the pet through
// the registered PetApp (pet_state/pet_app.h) and `AppState` through the installed
// lookup (core/app_state_access.h).
void register_pet_commands();

}  // namespace brivo::commands
