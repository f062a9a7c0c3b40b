// The reminders window's commands for reminders:
//   list_reminders        the upcoming ones and those of the last 30 days (an
//                         empty view, not a failure, without an archive);
//   add_reminder          `date`, `time` (optional), `text`: the new id;
//   delete_reminder       `id`: null, whether or not a reminder changed;
//   export_reminders_ics  every reminder from today on as a new calendar file in
//                         the demo documents folder, the portable root or the
//                         Desktop; answers its path and shows it in the file manager.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "pet_state/pet_app.h"

namespace brivo::commands {

core::CommandResult list_reminders(core::AppState& state, const core::CommandCall& call);
core::CommandResult add_reminder(core::AppState& state, const core::CommandCall& call);
core::CommandResult delete_reminder(core::AppState& state, const core::CommandCall& call);
core::CommandResult export_reminders_ics(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);

// Registers the four bodies; they reach the registered PetApp and AppState.
void register_reminder_commands();

}  // namespace brivo::commands
