/*
 * Tries the lock once and keeps three outcomes apart: granted, held by someone else, or failed.
 * The lock belongs to the open file, so a second open in this same process is refused too.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brivo::app {

IoResult<int> lock_instance_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // A held lock is an ordinary answer, not an error.
    if (error == EWOULDBLOCK) return -1;
    return std::unexpected(IoError::from_errno(error));
}

IoResult<LockOutcome> acquire_instance_lock(const std::filesystem::path& folder) {
    auto fd = lock_instance_file(folder / INSTANCE_LOCK_NAME);
    if (!fd) return std::unexpected(fd.error());
    // A granted lock's descriptor is deliberately kept open until the process ends.
    return *fd >= 0 ? LockOutcome::Locked : LockOutcome::HeldElsewhere;
}

}  // namespace brivo::app
