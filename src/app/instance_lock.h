// Instance locks: an exclusive advisory lock (flock) on a file, held by an open
// file that stays open while the instance lives (the kernel releases it when the
// process ends, also after a crash). Lock files are never truncated or removed.
//
// Portable and demo mode lock "brivo.lock" in their folder for the whole process;
// normal mode's single-instance guard (single_instance.h) locks its own file.
#pragma once

#include "common/error.h"

#include <filesystem>

namespace brivo::app {

inline constexpr const char* INSTANCE_LOCK_NAME = "brivo.lock";

// Opens `path` for writing (created with mode 0666 before the umask, never
// truncated, close-on-exec) and locks it without waiting. Answers the open
// descriptor, which the caller keeps to keep the lock, or -1 when another process
// holds the lock (the file is closed then, as on any error).
IoResult<int> lock_instance_file(const std::filesystem::path& path);

enum class LockOutcome { Locked, HeldElsewhere };

// Locks "brivo.lock" in `folder` for the rest of the process.
IoResult<LockOutcome> acquire_instance_lock(const std::filesystem::path& folder);

}  // namespace brivo::app
