// Two commands of the settings page's folder fields:
//   test_destination  `template`, `category`: where a document of that category
//                     would be filed today with the template being edited, through
//                     the same destination code a confirmed tidy-up uses; saves
//                     nothing;
//   pick_folder       the system's folder chooser over the settings window: the
//                     chosen folder, null when cancelled. Refused in portable
//                     mode, where folders are typed.
// The chosen folder is not granted to the pages: only the settings page asked,
// and it only stores the text.
#pragma once

#include "common/time.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "pet_state/pet_app.h"
#include "shell/dialogs.h"
#include "tidy/batch_destination.h"

#include <functional>

namespace brivo::commands {

// The example filed under `settings` on `today`: the folder and its warning, or
// the sentence of a destination that cannot be resolved.
core::Sentence<tidy::BatchFolder> destination_example(const settings::Config& settings, const tidy::DestinationPlace& place, settings::Category category,
                                          const Date& today);

core::CommandResult test_destination(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args);

// The folder chooser; the program's is the shell's.
using FolderPicker = std::function<shell::PickResult(const shell::PickRequest&)>;
core::CommandResult pick_folder(core::AppState& state, const FolderPicker& picker);

void register_destination_commands();

}  // namespace brivo::commands
