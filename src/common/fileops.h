// The file-operations seam. Common helpers (and any module that wants fault tests)
// call these instead of the system calls, so tests can inject failures.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace brivo::fileops {

// Each returns what the system call returns and sets errno on failure.
int open(const char* path, int flags, mode_t mode = 0);
ssize_t write_all(int fd, const void* data, std::size_t size);  // loops over short writes
int fsync(int fd);
int rename(const char* from, const char* to);
int close(int fd);

// Failures to inject, for the calling thread only. A write fails once `write_budget`
// bytes have been written in total (the bytes up to the budget are written).
struct Faults {
    std::optional<std::size_t> write_budget{};
    bool fail_fsync = false;
    bool fail_rename = false;
    bool fail_open_create = false;  // open with O_CREAT fails
    int error = 5;                  // errno given to the failure (EIO)
};

// Installs `faults` on this thread until the guard ends.
class ScopedFaults {
public:
    explicit ScopedFaults(const Faults& faults);
    ~ScopedFaults();
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

private:
    Faults* previous_;
    Faults faults_;
};

}  // namespace brivo::fileops
