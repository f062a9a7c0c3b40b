// The reminders window's notes and its document buttons:
//   add_note         stores a short note (trimmed, 1 to 1000 characters);
//   list_notes       the newest notes first; an empty list without an archive,
//                    since the notes half then simply has nothing to show;
//   delete_note      deletes a note; an id that is gone is no failure;
//   open_document    opens the tidied copy of a reminder's document;
//   reveal_document  shows that copy in its folder.
// Each answers one JSON value or one user sentence. The settings window may call
// the two document commands too.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "pet_state/pet_app.h"

namespace brivo::commands {

core::CommandResult add_note(core::AppState& state, const core::CommandCall& call);
core::CommandResult list_notes(core::AppState& state, const core::CommandCall& call);
core::CommandResult delete_note(core::AppState& state, const core::CommandCall& call);
core::CommandResult open_document(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);
core::CommandResult reveal_document(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);

// Registers the five bodies; they reach the registered AppState and PetApp
// (commands/routed_bodies.h).
void register_notes_commands();

}  // namespace brivo::commands
