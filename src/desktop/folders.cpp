/*
 * Finds the user's folders and measures the free space where a path is or would be created. Free
 * space is asked of the closest ancestor that exists, since the target may not be there yet. User
 * folders come from GLib's XDG lookup, with a fixed name under HOME as the fallback;
 * choose_user_folder makes that choice from plain strings, without reading the environment.
 */
#include "desktop/folders.h"

#include <fmt/core.h>
#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace brivo::desktop {
namespace fs = std::filesystem;

std::optional<fs::path> nearest_existing_ancestor(const fs::path& path) {
    fs::path candidate = path;
    while (true) {
        struct stat info {};
        // stat follows links, so a dangling link counts as missing, and any other stat failure
        // also moves the search up. If only /home/u exists, /home/u/a/b ends at /home/u.
        if (!candidate.empty() && ::stat(candidate.c_str(), &info) == 0) return candidate;
        fs::path parent = candidate.parent_path();
        // The root is its own parent, and a relative path shrinks to an empty one; without this
        // check either would loop forever.
        if (parent == candidate || candidate.empty()) return std::nullopt;
        candidate = std::move(parent);
    }
}

IoResult<std::uint64_t> free_space_bytes_at(const fs::path& path) {
    auto existing = nearest_existing_ancestor(path);
    if (!existing) return std::unexpected(IoError{ENOENT, fmt::format("percorso inesistente: {}", path.string())});
    struct statvfs info {};
    if (::statvfs(existing->c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes. Both are widened first so the product is computed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

namespace {

const char* fallback_name(UserFolder folder) {
    switch (folder) {
    case UserFolder::Desktop: return "Desktop";
    case UserFolder::Documents: return "Documents";
    case UserFolder::Downloads: return "Downloads";
    }
    return "";
}

GUserDirectory glib_directory(UserFolder folder) {
    switch (folder) {
    case UserFolder::Desktop: return G_USER_DIRECTORY_DESKTOP;
    case UserFolder::Documents: return G_USER_DIRECTORY_DOCUMENTS;
    case UserFolder::Downloads: return G_USER_DIRECTORY_DOWNLOAD;
    }
    return G_USER_DIRECTORY_DESKTOP;
}

}  // namespace

std::optional<fs::path> choose_user_folder(const char* home, const char* xdg, UserFolder folder) {
    if (!home) return std::nullopt;
    const fs::path home_path(home);
    // An XDG folder that is the home folder itself is refused in favour of the fallback.
    // Normalizing keeps a trailing slash, hence the second comparison: with home /home/u, the
    // value /home/u/ is caught only there and gives /home/u/Desktop for the desktop.
    if (xdg && *xdg && fs::path(xdg).lexically_normal() != home_path.lexically_normal() &&
        fs::path(xdg).lexically_normal() != (home_path / "").lexically_normal())
        return fs::path(xdg);
    return home_path / fallback_name(folder);
}

std::optional<fs::path> user_folder(UserFolder folder) {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return choose_user_folder(home, g_get_user_special_dir(glib_directory(folder)), folder);
}

std::vector<std::filesystem::path> home_and_user_folders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') folders.emplace_back(home);
    for (int directory = 0; directory < G_USER_N_DIRECTORIES; ++directory) {
        // GLib returns null for a folder that is not set. Only absolute paths are kept, and
        // duplicates are not removed, so a folder set to the home folder is listed again.
        const char* folder = g_get_user_special_dir(static_cast<GUserDirectory>(directory));
        if (folder != nullptr && folder[0] == '/') folders.emplace_back(folder);
    }
    return folders;
}

}  // namespace brivo::desktop
