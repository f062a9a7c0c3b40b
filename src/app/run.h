// The program's start: run_app settles the interface language and the run mode
// (normal, portable or demo) with the folders and locks each needs, refuses a
// second copy, builds the shell, runs the set-up hook and then the GTK main loop
// until a quit. A failure before any window exists ends the program through the
// start-up error path (startup_error.h).
#pragma once

namespace brivo::app {

// Answers the process's exit status.
int run(int argc, char** argv);

int run_app(int argc, char** argv);

}  // namespace brivo::app
