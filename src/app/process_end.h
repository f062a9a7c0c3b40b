// How every run of the program ends once it has started its threads.
#pragma once

namespace brivo::app {

// Flushes standard output and error and ends the process with `status`, without
// destroying static objects: the tick loop, the display link and pool workers may
// still be inside the platform's objects, and destroying those under them crashes
// the exit. What lives outside the process (vitals, the model server, the
// archive's write-ahead log) is made consistent by the quit path beforehand, and
// the log writes every line straight to its file.
[[noreturn]] void end_process(int status);

}  // namespace brivo::app
