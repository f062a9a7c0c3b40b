// Clearing the history of tidy-ups. A tidy-up, an undo and the start's recovery of
// stopped work write each step to the history as it goes; a clear between two of
// those steps would leave the work half on record and its note pointing at nothing,
// so the clear is refused while any of them is at work, with a sentence that says
// why. (Should one slip in all the same, nothing mixes: the archive never hands an
// id out again, and a note whose tidy-up was cleared records nothing.)
#pragma once

#include "common/text.h"
#include "core/app_state.h"
#include "core/conventions.h"

namespace brivo::tidy {

inline constexpr TextPair kClearWhileWorking{
    "Sto ancora lavorando ai file di un riordino: cancella lo storico quando ho finito.",
    "I'm still working on the files of a tidy-up: clear the history once I'm done."};

// Clears the history (store::clear_history_task), or refuses with
// kClearWhileWorking while an undo, a confirmation's records or the start's
// recovery is under way; once cleared, the menu's undo question is withdrawn.
// Blocking: a task of its own.
core::Sentence<void> clear_history(core::AppState& state);

}  // namespace brivo::tidy
