// What a program started with posix_spawn gets of this process's signals:
// nothing. The program holds its quit signals in every thread and may ignore
// others; a child starts with none blocked and every disposition the default.
#pragma once

#include <spawn.h>

namespace brivo::inline common {

// Sets `attributes` (already initialised) for that clean signal state.
void reset_child_signals(posix_spawnattr_t& attributes);

}  // namespace brivo::common
