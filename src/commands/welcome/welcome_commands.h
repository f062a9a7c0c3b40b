// The welcome window's own commands, and the registration of every command of
// the welcome and model panels:
//   open_welcome    shows the welcome window again (focused when open, built
//                   otherwise); the window facility's failure text unchanged;
//   finish_welcome  `close`: records that the welcome was gone through (and that
//                   the model proposal is answered); with `close` true also
//                   closes the window and has the pet greet the user with a
//                   line that fits the state of the language model.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "model_download/model_download.h"
#include "pet_state/pet_app.h"

#include <string>

namespace brivo::commands {

inline constexpr std::string_view kWelcomeWindow = "welcome";

// The greeting after the welcome, first match: low memory not allowed, a model
// ready, a download running, otherwise the promise to download later.
std::string welcome_greeting(core::AppState& state);

core::CommandResult open_welcome(const core::CommandCall& call);
core::CommandResult finish_welcome(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);

// Registers get_hardware, set_model, delete_model, open_welcome and finish_welcome.
void register_welcome_commands();

}  // namespace brivo::commands
