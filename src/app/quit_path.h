// The end of a run. SIGTERM, SIGINT and SIGHUP (a desktop session ends programs
// with SIGTERM at logout) stop the main loop like a quit; so does request_quit.
// Before the loop stops, the settings page saves what was typed in it (3 s at most).
// After the loop the run makes what lives outside the process consistent: a
// confirmation's copy or an undo's put-back in progress stopped and settled
// (tidy/disk_work_quit.h), the pet's vitals saved, the model server stopped, the
// archive's write-ahead log folded into the database, a portable run's caches on
// the host removed.
#pragma once

#include "core/app_state.h"
#include "desktop/platform.h"
#include "pet_state/pet_app.h"

namespace brivo::app {

// First thing in the program, before any thread exists: the signals are caught by
// the main loop from then on, so a quit asked for during start-up is not lost.
// Unblocks them (main blocked them first thing), so one that arrived before is
// handled now. Before the main loop, a quit ends the process at once while there
// is nothing to save (status 0, or 1 while a failed start is being reported);
// once set-up has registered the state, the run skips the main loop and ends
// through end_of_run.
void install_quit_signals();

// True once a quit signal arrived before the main loop ran.
bool quit_requested_before_main_loop();

// Ends the main loop from any thread; the program then exits with status 0.
void request_quit();

// After the main loop has ended, with the registered pet and application state.
void end_of_run(const desktop::DesktopPlatform& platform);

// The same work on what it is given; either may be null (set-up did not get that far).
void end_of_run_with(const pet::PetApp* pet, core::AppState* state, const desktop::DesktopPlatform& platform);

}  // namespace brivo::app
