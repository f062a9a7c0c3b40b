// The program's start: brivo::run builds the shell and runs the GTK main loop until
// a quit. The full start-up (run modes, set-up, the after-setup task) grows here.
#pragma once

namespace brivo {

int run(int argc, char** argv);

}  // namespace brivo
