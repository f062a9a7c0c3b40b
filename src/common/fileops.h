// The file-operations seam. Code whose every file step must be testable under
// failure (the small-file helpers, the verified copy and its undo, downloads) calls
// these instead of the system calls.
//
// In production nothing is installed and each wrapper is the system call (with
// EINTR retried where noted). A test installs `Faults` with a ScopedFaults guard,
// for the calling thread or for the whole process (work that runs on pool
// threads), and can then:
//  - fail the n-th call of an operation with a chosen errno, optionally counting
//    only calls on paths under one folder (`FailCall`);
//  - alter one byte of the n-th read (`AlterRead`);
//  - run a hook before each call, given the operation and its ordinal (a child
//    process sends itself SIGKILL there to test crash states);
//  - read the log of calls, in order, with their paths.
// Calls made from inside the hook bypass the seam's bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

struct timespec;

namespace brivo::inline common::fileops {

enum class Op {
    Open,             // open without O_CREAT
    Create,           // open with O_CREAT (exclusive or not) or O_TMPFILE
    Read,
    Write,
    Fsync,            // files and folders alike; the log's path tells them apart
    Link,
    Rename,
    RenameNoReplace,
    Unlink,
    Mkdir,
    Rmdir,
    Stat,
    Lstat,
    Fstat,
    List,
    Xattr,            // copying extended attributes between two open files
    Times,            // futimens
    Close,
    OpenDir,          // opendir: a folder opened for reading entry by entry
    ReadDir,          // readdir: the next entry (the log's path is the folder)
    StatAt,           // fstatat on an open folder (the log's path is folder/name)
};
std::string_view op_name(Op op);

// Each returns what the system call returns and sets errno on failure.
int open(const char* path, int flags, mode_t mode = 0);                  // EINTR retried
ssize_t read(int fd, void* buffer, std::size_t size);                    // EINTR retried
ssize_t write_all(int fd, const void* data, std::size_t size);           // loops over short writes
int fsync(int fd);                                                       // EINTR retried
int link(const char* from, const char* to);
// Gives a name to an open file made with O_TMPFILE (linkat through its /proc entry,
// links followed); EEXIST when `to` exists. Logged as Link with the file's path.
int link_open_file(int fd, const char* to);
int rename(const char* from, const char* to);
// renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists; EINVAL or ENOSYS where
// the file system or the kernel lacks the flag.
int rename_noreplace(const char* from, const char* to);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
int rmdir(const char* path);
int stat(const char* path, struct stat* info);
int lstat(const char* path, struct stat* info);
int fstat(int fd, struct stat* info);
// The names in a folder, without "." and "..", in the system's order.
int list(const char* path, std::vector<std::string>& names);
// Copies the "user." extended attributes of `from` onto `to`; a source whose file
// system has no attributes has nothing to copy.
int copy_user_xattrs(int from, int to);
int futimens(int fd, const struct timespec times[2]);
int close(int fd);

// Reading a folder entry by entry, and the metadata of one entry relative to the
// open folder (so a folder renamed meanwhile is still the one being read).
// `readdir` gives nullptr at the end with errno 0, or on failure with errno set.
DIR* opendir(const char* path);
dirent* readdir(DIR* dir);
int fstatat(DIR* dir, const char* name, struct stat* info, int flags);
int closedir(DIR* dir);

// Fails the `nth` call (1-based) of `op` that matches, with `error`; with `every`
// also each later matching call. Only calls on paths under `under` match when set
// (for calls on an open file, the file's path). A failing write first writes
// `after_bytes` bytes of the call (capped at its size).
struct FailCall {
    Op op = Op::Write;
    std::uint64_t nth = 1;
    int error = 5;  // EIO
    std::optional<std::filesystem::path> under{};
    bool every = false;
    std::size_t after_bytes = 0;
};

// Flips (xor 0xff) the byte at `offset` of what the `nth` matching read returns.
struct AlterRead {
    std::uint64_t nth = 1;
    std::size_t offset = 0;
    std::optional<std::filesystem::path> under{};
};

// One call as the log keeps it. `ordinal` counts every call of the guard from 1;
// `op_ordinal` counts calls of the same operation.
struct Call {
    Op op = Op::Open;
    std::uint64_t ordinal = 0;
    std::uint64_t op_ordinal = 0;
    std::string path;    // the first path (for calls on an open file, its path)
    std::string target;  // link and rename: the new name
};
using CallHook = std::function<void(const Call& call)>;

enum class Scope { Thread, Process };

// What a guard installs. The first five fields are the older, simpler faults,
// which several tests use: a write fails once `write_budget` bytes have been
// written in total (the bytes up to the budget are written).
struct Faults {
    std::optional<std::size_t> write_budget{};
    bool fail_fsync = false;
    bool fail_rename = false;
    bool fail_open_create = false;  // open with O_CREAT fails
    int error = 5;                  // errno given to those failures (EIO)
    std::vector<FailCall> fail_calls{};
    std::optional<AlterRead> alter_read{};
    CallHook before_call{};  // runs before each call, outside the seam's lock
    bool log_calls = false;
};

// Installs `faults` until the guard ends. Thread scope: only the calling thread's
// calls see them (nested guards restore the outer ones). Process scope: every
// thread's calls, after the thread's own faults; one process guard at a time.
class ScopedFaults {
public:
    explicit ScopedFaults(const Faults& faults, Scope scope = Scope::Thread);
    ~ScopedFaults();
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

    // The calls seen so far (empty unless `log_calls`).
    std::vector<Call> calls() const;

    struct State;

private:
    Scope scope_;
    State* previous_;
    std::unique_ptr<State> state_;
};

}  // namespace brivo::common::fileops
