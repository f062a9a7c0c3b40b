// The start finishes what stopped work left (interrupted_work.h) after the pet
// shows, since reading a big file back may take seconds. Until it has, no
// confirmation or undo touches the disk or the archive: each waits here first,
// the pet saying at once why. What the start then tells of the stopped work comes
// before the answer to what the user asked, or not at all once it no longer holds
// (stop_notices.h).
#pragma once

#include "pet_state/pet_app.h"
#include "store/store.h"

#include <chrono>
#include <cstddef>

namespace brivo::tidy {

// Set-up raises the gate before the pet shows, when a recovery will run.
void close_recovery_gate();
// The recovery opens it when it ends, however it ends (a quit stops it too).
void open_recovery_gate();
// Whether a recovery is under way.
bool recovery_gate_closed();

// A confirmation or an undo waits until the gate is open: while it must wait, the
// pet keeps saying that it is finishing earlier work. Then the stop notices still
// kept in `store` (none without an archive) are shown, and the wait's line goes.
void wait_for_start_recovery(const pet::PetApp& app, store::Store* store);

// Shows the stop notices kept in `store` after `first_delay`, each in its turn in
// the bubble, even under do-not-disturb: each is forgotten once shown, and it tells
// what became of the user's files. The number shown.
std::size_t show_stop_notices(const pet::PetApp& app, store::Store& store, std::chrono::seconds first_delay);

}  // namespace brivo::tidy
