// The user's temporary folder, where the demo folder "Brivo-demo" and the start-up
// error file of a non-portable run go. "/tmp" is shared by every user, so a folder
// is taken only when it is the user's own and no one else may write in it:
// TMPDIR when it qualifies, else XDG_RUNTIME_DIR, else "/tmp/brivo-<uid>", made
// with mode 0700 when missing. A folder owned by someone else is refused.
#pragma once

#include "common/error.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace brivo::app {

struct TempDirSources {
    std::optional<std::filesystem::path> tmpdir;       // TMPDIR
    std::optional<std::filesystem::path> runtime_dir;  // XDG_RUNTIME_DIR
    std::filesystem::path shared_tmp = "/tmp";         // where the private fallback is made
    uid_t uid = 0;                                     // the user the folder must belong to
};

// A directory (links followed) owned by `uid` that neither the group nor others may write.
bool is_private_folder(const std::filesystem::path& folder, uid_t uid);

// The folder, or why none could be had (the fallback owned by someone else, or not made).
IoResult<std::filesystem::path> user_temp_dir(const TempDirSources& sources);

// The sources of this process: its environment and its real user.
TempDirSources process_temp_dir_sources();

}  // namespace brivo::app
