// The end of a run. SIGTERM, SIGINT and SIGHUP (a desktop session ends programs
// with SIGTERM at logout) stop the main loop like a quit; after the loop the run
// folds the archive's write-ahead log into the database.
#pragma once

namespace brivo::app {

// First thing in the program, before any thread exists: the signals are caught by
// the main loop from then on, so a quit asked for during start-up is not lost.
void install_quit_signals();

// After the main loop has ended.
void end_of_run();

}  // namespace brivo::app
