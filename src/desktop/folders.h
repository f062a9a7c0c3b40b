// The user's folders and free space.
#pragma once

#include "common/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brivo::desktop {

// The path itself or its nearest ancestor whose status can be read (links
// followed), skipping an empty path; none when nothing on the way exists.
std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path);

// Blocks available to unprivileged users times the fragment size, measured on the
// nearest existing ancestor; "percorso inesistente: {}" (not found) when none exists.
IoResult<std::uint64_t> free_space_bytes_at(const std::filesystem::path& path);

enum class UserFolder { Desktop, Documents, Downloads };

// The XDG user folder, else HOME joined with "Desktop", "Documents" or
// "Downloads"; none when HOME is not set. Existence is not tested.
std::optional<std::filesystem::path> user_folder(UserFolder folder);

// HOME and every XDG user folder the user has (Desktop, Documents, Downloads,
// Music, Pictures, Videos, Templates, Public): folders Brivo never removes.
std::vector<std::filesystem::path> home_and_user_folders();

// The rule above on given values: `xdg` is the XDG user folder (null when the
// user has none); one equal to HOME means "disabled" to xdg-user-dirs.
std::optional<std::filesystem::path> choose_user_folder(const char* home, const char* xdg, UserFolder folder);

}  // namespace brivo::desktop
