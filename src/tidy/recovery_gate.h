// The start finishes what stopped work left (interrupted_work.h) after the pet
// shows, since reading a big file back may take seconds. Until it has, no
// confirmation or undo touches the disk or the archive: each waits here first.
#pragma once

namespace brivo::tidy {

// Set-up raises the gate before the pet shows, when a recovery will run.
void close_recovery_gate();
// The recovery opens it when it ends, however it ends (a quit stops it too).
void open_recovery_gate();
// A confirmation or an undo waits until the gate is open.
void wait_for_start_recovery();
// Whether the gate is closed now: the start's recovery has not ended.
bool start_recovery_under_way();

}  // namespace brivo::tidy
