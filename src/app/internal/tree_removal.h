// Removing a folder with everything in it without ever following a symbolic link:
// every step works relative to an open folder (openat/unlinkat with O_NOFOLLOW), so
// a link met on the way, or swapped in while the removal runs, is removed as a
// link and what it points to stays untouched.
#pragma once

#include "common/error.h"

#include <filesystem>

namespace brivo::app {

// Removes `path` (a file, a link or a folder tree). A missing `path` is success.
IoResult<void> remove_tree_no_follow(const std::filesystem::path& path);

}  // namespace brivo::app
