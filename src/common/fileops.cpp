// The file-operations seam: thin wrappers over the system calls with per-thread
// injected failures for tests.
#include "common/fileops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace brivo::fileops {
namespace {

thread_local Faults* active_faults = nullptr;

int fail_with(int error) {
    errno = error;
    return -1;
}

// Writes all of `size` bytes, going on after short writes and interrupted calls.
bool write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
    if (active_faults && active_faults->fail_open_create && (flags & O_CREAT))
        return fail_with(active_faults->error);
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t allowed = size;
    if (active_faults && active_faults->write_budget) {
        std::size_t& budget = *active_faults->write_budget;
        allowed = std::min(size, budget);
        budget -= allowed;
    }
    if (!write_fully(fd, bytes, allowed)) return -1;
    if (allowed < size) return fail_with(active_faults->error);
    return static_cast<ssize_t>(size);
}

int fsync(int fd) {
    if (active_faults && active_faults->fail_fsync) return fail_with(active_faults->error);
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    return result;
}

int rename(const char* from, const char* to) {
    if (active_faults && active_faults->fail_rename) return fail_with(active_faults->error);
    return ::rename(from, to);
}

int close(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return ::close(fd);
}

ScopedFaults::ScopedFaults(const Faults& faults) : previous_(active_faults), faults_(faults) {
    active_faults = &faults_;
}

ScopedFaults::~ScopedFaults() {
    active_faults = previous_;
}

}  // namespace brivo::fileops
