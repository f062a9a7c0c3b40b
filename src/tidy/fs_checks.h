// File-system checks that never keep their caller waiting for more than about
// 3 seconds: a folder on a network volume that stopped answering can block a
// stat() for minutes, so each check runs on a detached thread of its own
// ("brivo-fs-check") and the caller gives up on it after the limit. A thread
// that hangs is never joined; it ends whenever the system returns.
//
// Also the removable-volume anchors of destination templates: on this system a
// volume is a folder under /media/<user>, /run/media/<user> or /mnt that is a
// mount point right now (an empty leftover folder is not a volume).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr auto kFsCheckLimit = std::chrono::seconds(3);

using PathTest = std::function<bool(const std::filesystem::path&)>;

// Metadata read following links; any error counts as false.
bool is_regular_file(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);

// The test's answer, or false when the thread cannot start ("controllo di {}: {}")
// or gives no answer within `limit` ("{} non risponde: lo considero assente").
bool check_path_with_timeout(const std::filesystem::path& path, PathTest test,
                             std::chrono::milliseconds limit = kFsCheckLimit);
bool folder_exists_with_timeout(const std::filesystem::path& path);

// The mount points of a /proc/self/mountinfo text (field 5, octal escapes undone).
std::vector<std::filesystem::path> mount_points_of(const std::string& mountinfo);

// What the volume anchors need to know of this computer: the user's name (for
// /media/<user>) and the current mount points. Tests give their own.
struct VolumeFacts {
    std::string user;
    std::function<std::vector<std::filesystem::path>()> mount_points;
    // Where /media, /run/media and /mnt are looked for (tests: a temporary folder).
    std::filesystem::path system_root = "/";
};
VolumeFacts system_volume_facts();

// The volume folders "/Volumes/<name>" stands for here, in the order they are tried.
std::vector<std::filesystem::path> volume_candidates(const VolumeFacts& facts, const std::string& name);

// A mounted folder: a directory (within the time limit) that is a mount point.
bool volume_is_mounted(const std::filesystem::path& folder, const VolumeFacts& facts);

}  // namespace brivo::tidy
