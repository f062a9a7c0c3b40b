/*
 * Chooses a temporary folder by trying candidates in a fixed order and checking owner and mode
 * before taking one. user_temp_dir works only from the TempDirSources it is given and the file
 * system; process_temp_dir_sources fills that struct for the running process.
 */
#include "app/user_temp_dir.h"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative value would depend on the working folder, so it counts as unset, as an empty one
    // does.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

}  // namespace

bool is_private_folder(const fs::path& folder, uid_t uid) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    // Read access is allowed: 0755 passes, 0775 fails on the group's write bit.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

IoResult<fs::path> user_temp_dir(const TempDirSources& sources) {
    if (sources.tmpdir && is_private_folder(*sources.tmpdir, sources.uid)) return *sources.tmpdir;
    if (sources.runtime_dir && is_private_folder(*sources.runtime_dir, sources.uid)) return *sources.runtime_dir;
    const fs::path fallback = sources.shared_tmp / fmt::format("brivo-{}", sources.uid);
    // EEXIST is normal after an earlier run; the checks below decide whether the folder is ours.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    // lstat: a link planted under the shared folder is never taken for ours.
    struct stat info {};
    if (::lstat(fallback.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != sources.uid) {
        return std::unexpected(IoError::other(fmt::format("{} appartiene a un altro utente", fallback.string())));
    }
    // Stricter than is_private_folder: a 0755 folder is tightened to 0700 here.
    if ((info.st_mode & 0077) != 0 && ::chmod(fallback.c_str(), 0700) != 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    return fallback;
}

TempDirSources process_temp_dir_sources() {
    return TempDirSources{absolute_env("TMPDIR"), absolute_env("XDG_RUNTIME_DIR"), "/tmp", ::getuid()};
}

}  // namespace brivo::app
