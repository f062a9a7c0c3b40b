/*
 * Tries a plain unlink on an entry and, when the answer suggests a folder, lists it, removes its
 * children by recursion and then the emptied folder itself. Each level hands down its open
 * descriptor and a single name, so no full path is looked up again. The first failure ends the
 * removal and leaves the rest in place.
 */
#include "app/internal/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace brivo::app {
namespace {

std::unexpected<IoError> failure(int code) { return std::unexpected(IoError::from_errno(code)); }

// Removes `name` in the folder open as `parent`.
IoResult<void> remove_at(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return {};
    // Linux answers EISDIR for a folder and POSIX names EPERM. EPERM can also concern a file that
    // may not be deleted; the O_DIRECTORY open below then fails and ends the attempt.
    if (errno != EISDIR && errno != EPERM) return failure(errno);
    // A folder (unlink refuses folders): empty it through its own descriptor.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? IoResult<void>() : failure(errno);
    // On success the stream owns fd and closedir closes it; on failure fd must still be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    // The names are copied before anything is removed, because deleting entries during a readdir
    // pass can make it miss some.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; errno, cleared here, tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    if (errno != 0) {
        const int error = errno;
        ::closedir(dir);
        return failure(error);
    }
    for (const auto& child : names) {
        if (auto removed = remove_at(::dirfd(dir), child.c_str()); !removed) {
            ::closedir(dir);
            return removed;
        }
    }
    ::closedir(dir);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return failure(errno);
    return {};
}

}  // namespace

IoResult<void> remove_tree_no_follow(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    // A bare name has an empty parent path, which open would reject.
    if (parent.empty()) parent = ".";
    // Opened without O_NOFOLLOW: links on the way to the parent are followed, while the last name
    // and what lies below it are not.
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return errno == ENOENT ? IoResult<void>() : failure(errno);
    auto removed = remove_at(parent_fd, path.filename().c_str());
    ::close(parent_fd);
    return removed;
}

}  // namespace brivo::app
