// Router bodies for the commands that work on the application state, and on the
// pet as well. The windows that call them open only after set-up has registered
// both, so an absent state answers the router's "state not managed" text
// rather than waiting for it (the pet page's commands wait instead,
// app_state_wait.h).
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "pet_state/pet_app.h"

#include <functional>

namespace brivo::commands {

using StateBody = std::function<core::CommandResult(core::AppState&, const core::CommandCall&)>;
using PetStateBody = std::function<core::CommandResult(const pet::PetApp&, core::AppState&, const core::CommandCall&)>;

// The registered AppState, then the body.
core::CommandBody with_app_state(commands::StateBody body);
// The registered AppState and PetApp, then the body.
core::CommandBody with_pet_and_app_state(commands::PetStateBody body);

}  // namespace brivo::commands
