// The file-operations seam: thin wrappers over the system calls, and the test
// faults, hook and call log behind them (see fileops.h).
//
// Invariant: with no guard installed, a wrapper does no work besides the system
// call (two pointer loads), so production pays nothing for the seam.
#include "common/fileops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/xattr.h>
#include <unistd.h>

namespace brivo::inline common::fileops {

// What one guard remembers. The mutex covers the counters, the log and the write budget inside
// `faults`, because a process-wide guard is used by several threads at once.
struct ScopedFaults::State {
    Faults faults;
    mutable std::mutex mutex;
    std::uint64_t total = 0;                           // every call seen
    std::array<std::uint64_t, 21> per_op{};            // calls per Op
    // Runs parallel to `faults.fail_calls`: entry i counts the matches of rule i.
    std::vector<std::uint64_t> rule_matches;           // matching calls per FailCall
    std::uint64_t read_matches = 0;                    // reads matching alter_read
    std::vector<Call> log;
};

namespace {

using State = ScopedFaults::State;

// A thread's guard is seen by that thread alone, and the process guard by all of them. Both can be
// active, and then both judge the call.
thread_local State* thread_state = nullptr;
std::atomic<State*> process_state{nullptr};
// Set while a hook runs, so that file calls made by the hook itself are not judged and cannot call
// the hook again.
thread_local bool in_hook = false;

constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

int fail_with(int error) {
    errno = error;
    return -1;
}

// Asks the kernel for the path behind a descriptor. The answer is empty when the link cannot be
// read, and an empty path lies under no folder. readlink adds no terminator, so the length it
// returns is used.
std::string fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0) return {};
    return std::string(target, static_cast<std::size_t>(n));
}

// Compares names only, without touching the disk, so symbolic links are not followed. The slash
// added to the folder keeps neighbours out: "/a/docs" covers "/a/docs/x" but not "/a/docs2/x".
bool lies_under(const std::string& path, const std::filesystem::path& folder) {
    if (path.empty()) return false;
    const std::string base = folder.lexically_normal().string();
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal == base) return true;
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    return normal.starts_with(prefix);
}

// Without a folder each call matches. For calls with two paths either end is enough, so a rename
// into or out of the folder counts.
bool matches(const std::optional<std::filesystem::path>& under, const Call& call) {
    return !under || lies_under(call.path, *under) || lies_under(call.target, *under);
}

// What the guards decided about one call.
struct Verdict {
    int error = 0;                      // nonzero: the call fails with it
    std::size_t allowed = NO_LIMIT;     // writes: bytes written before the failure
    std::optional<std::size_t> flip{};  // reads: offset of the byte to alter
};

// Applies one guard to one call, in a fixed order: count, log, whole-operation faults, write
// budget, numbered rules, altered read. The first fault found ends the judgement, so the rules
// after it do not count this call.
void judge(State& state, Call& call, std::size_t write_size, Verdict& verdict) {
    std::lock_guard lock(state.mutex);
    const Faults& faults = state.faults;
    call.ordinal = ++state.total;
    call.op_ordinal = ++state.per_op[static_cast<std::size_t>(call.op)];
    // Logged before any fault is decided, so calls that are made to fail appear in the log too.
    if (faults.log_calls) state.log.push_back(call);
    if (verdict.error != 0) return;  // the thread's guard already failed it

    if ((call.op == Op::Fsync && faults.fail_fsync) || (call.op == Op::Rename && faults.fail_rename) ||
        (call.op == Op::Create && faults.fail_open_create)) {
        verdict.error = faults.error;
        return;
    }
    if (call.op == Op::Write && state.faults.write_budget) {
        // The budget is shared by all writes this guard sees. With 10 bytes, a first write of 6
        // passes and leaves 4; a second write of 6 puts 4 bytes down and then fails. From then on
        // each write that is not empty fails at once.
        std::size_t& budget = *state.faults.write_budget;
        const std::size_t allowed = std::min(write_size, budget);
        budget -= allowed;
        if (allowed < write_size) {
            verdict.error = faults.error;
            verdict.allowed = allowed;
            return;
        }
    }
    for (std::size_t i = 0; i < faults.fail_calls.size(); ++i) {
        const FailCall& rule = faults.fail_calls[i];
        if (rule.op != call.op || !matches(rule.under, call)) continue;
        const std::uint64_t seen = ++state.rule_matches[i];
        // `nth` counts matching calls from 1. With `nth` 3 the third match fails and the fourth
        // passes again; with `every` set, the third and all later ones fail.
        if (seen == rule.nth || (rule.every && seen > rule.nth)) {
            verdict.error = rule.error;
            verdict.allowed = rule.after_bytes;
            return;
        }
    }
    if (call.op == Op::Read && faults.alter_read && matches(faults.alter_read->under, call)) {
        // The count goes up on each matching read, so only the one numbered `nth` is altered.
        if (++state.read_matches == faults.alter_read->nth) verdict.flip = faults.alter_read->offset;
    }
}

// Runs the installed guards (the thread's, then the process's) over one call.
auto no_target() {
    return [] { return std::string(); };
}

// The paths come in as functions and are called only when a guard is installed; otherwise finding
// the path of a descriptor would cost a system call on each read and write.
template <typename PathOf, typename TargetOf = decltype(no_target())>
Verdict enter(Op op, PathOf&& path_of, TargetOf&& target_of = no_target(), std::size_t write_size = 0) {
    Verdict verdict;
    if (in_hook) return verdict;
    State* states[] = {thread_state, process_state.load(std::memory_order_acquire)};
    if (!states[0] && !states[1]) return verdict;
    Call call;
    call.op = op;
    call.path = path_of();
    call.target = target_of();
    for (State* state : states) {
        if (!state) continue;
        // The thread's guard goes first. If it fails the call, the process guard still counts and
        // logs it but applies none of its own faults.
        judge(*state, call, write_size, verdict);
        if (state->faults.before_call) {
            in_hook = true;
            // Runs with the guard's mutex released and before the system call, so a hook may use
            // the wrappers or change files at exactly this point. It also runs for a call about to
            // fail.
            state->faults.before_call(call);
            in_hook = false;
        }
    }
    return verdict;
}

auto of_path(const char* path) {
    return [path] { return std::string(path ? path : ""); };
}
auto of_fd(int fd) {
    return [fd] { return fd_path(fd); };
}

// Writes all of `size` bytes, going on after short writes and interrupted calls.
bool write_fully(int fd, const char* data, std::size_t size) {
    // On failure errno is the one left by write, and the bytes already written stay in the file.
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

// Indexed by the value of `Op`, so the names must keep the order of the enumeration. A new
// operation needs an entry here and a larger `per_op`.
std::string_view op_name(Op op) {
    static constexpr std::array<std::string_view, 21> names{
        "open",  "create", "read",  "write", "fsync", "link",  "rename", "rename_noreplace", "unlink",
        "mkdir", "rmdir",  "stat",  "lstat", "fstat", "list",  "xattr",  "times", "close", "opendir",
        "readdir", "statat"};
    return names[static_cast<std::size_t>(op)];
}

// O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared: testing for any common
// bit would take a plain open of a folder for a creation. Interrupted opens are repeated.
int open(const char* path, int flags, mode_t mode) {
    // An unnamed file (O_TMPFILE) is a creation too.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (Verdict v = enter(creates ? Op::Create : Op::Open, of_path(path)); v.error)
        return fail_with(v.error);
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    Verdict v = enter(Op::Read, of_fd(fd));
    if (v.error) return fail_with(v.error);
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    // Flipping all eight bits is certain to change the byte. An offset beyond what this read
    // returned alters nothing.
    if (n > 0 && v.flip && *v.flip < static_cast<std::size_t>(n)) static_cast<unsigned char*>(buffer)[*v.flip] ^= 0xff;
    return n;
}

// Returns the full size or -1, never a short count, so callers need no loop of their own.
ssize_t write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    Verdict v = enter(Op::Write, of_fd(fd), no_target(), size);
    if (v.error) {
        // The allowed part is really written before the failure is reported, as on a disk that
        // fills up halfway. The minimum is needed because a rule's `after_bytes` may exceed this
        // write.
        const std::size_t partial = std::min(size, v.allowed);
        if (!write_fully(fd, bytes, partial)) return -1;
        return fail_with(v.error);
    }
    if (!write_fully(fd, bytes, size)) return -1;
    return static_cast<ssize_t>(size);
}

int fsync(int fd) {
    if (Verdict v = enter(Op::Fsync, of_fd(fd)); v.error) return fail_with(v.error);
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    return result;
}

int link(const char* from, const char* to) {
    if (Verdict v = enter(Op::Link, of_path(from), of_path(to)); v.error) return fail_with(v.error);
    return ::link(from, to);
}

// Gives a name to a file known only by its descriptor, such as one opened with O_TMPFILE.
// AT_SYMLINK_FOLLOW makes the link go to the open file and not to the entry in /proc.
int link_open_file(int fd, const char* to) {
    if (Verdict v = enter(Op::Link, of_fd(fd), of_path(to)); v.error) return fail_with(v.error);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int rename(const char* from, const char* to) {
    if (Verdict v = enter(Op::Rename, of_path(from), of_path(to)); v.error) return fail_with(v.error);
    return ::rename(from, to);
}

// Fails with EEXIST when the target exists, where a plain rename would replace it. The kernel
// checks and renames in one step, and a file system without this mode answers with an error.
int rename_noreplace(const char* from, const char* to) {
    if (Verdict v = enter(Op::RenameNoReplace, of_path(from), of_path(to)); v.error) return fail_with(v.error);
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int unlink(const char* path) {
    if (Verdict v = enter(Op::Unlink, of_path(path)); v.error) return fail_with(v.error);
    return ::unlink(path);
}

int mkdir(const char* path, mode_t mode) {
    if (Verdict v = enter(Op::Mkdir, of_path(path)); v.error) return fail_with(v.error);
    return ::mkdir(path, mode);
}

int rmdir(const char* path) {
    if (Verdict v = enter(Op::Rmdir, of_path(path)); v.error) return fail_with(v.error);
    return ::rmdir(path);
}

int stat(const char* path, struct stat* info) {
    if (Verdict v = enter(Op::Stat, of_path(path)); v.error) return fail_with(v.error);
    return ::stat(path, info);
}

int lstat(const char* path, struct stat* info) {
    if (Verdict v = enter(Op::Lstat, of_path(path)); v.error) return fail_with(v.error);
    return ::lstat(path, info);
}

int fstat(int fd, struct stat* info) {
    if (Verdict v = enter(Op::Fstat, of_fd(fd)); v.error) return fail_with(v.error);
    return ::fstat(fd, info);
}

// Fills `names` in the folder's own order, unsorted and with hidden files. If the folder cannot be
// opened `names` is left as it was; if reading breaks off it holds the entries found so far.
int list(const char* path, std::vector<std::string>& names) {
    if (Verdict v = enter(Op::List, of_path(path)); v.error) return fail_with(v.error);
    DIR* dir = ::opendir(path);
    if (!dir) return -1;
    names.clear();
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before closedir, which may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return fail_with(error);
    return 0;
}

// Copies only attributes in the "user." namespace and stops at the first failure, leaving those
// already copied in place. A source file system without attributes counts as having nothing to
// copy.
int copy_user_xattrs(int from, int to) {
    if (Verdict v = enter(Op::Xattr, of_fd(from), of_fd(to)); v.error) return fail_with(v.error);
    // A call with size 0 only asks for the length needed; the second call fetches the list, which
    // may have shrunk in between, hence the resize.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return (errno == ENOTSUP) ? 0 : -1;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) return -1;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        // The names follow each other, each closed by a zero byte. For "user.a" and "user.bc" the
        // position goes from 0 to 7 and then to 15, the end of the list.
        at += name.size() + 1;
        if (!name.starts_with("user.")) continue;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0) return -1;
        std::string value(static_cast<std::size_t>(length), '\0');
        length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length < 0) return -1;
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0) return -1;
    }
    return 0;
}

int futimens(int fd, const struct timespec times[2]) {
    if (Verdict v = enter(Op::Times, of_fd(fd)); v.error) return fail_with(v.error);
    return ::futimens(fd, times);
}

int close(int fd) {
    // The log shows which file was closed; a close is never failed on purpose.
    enter(Op::Close, of_fd(fd));
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return ::close(fd);
}

DIR* opendir(const char* path) {
    if (Verdict v = enter(Op::OpenDir, of_path(path)); v.error) {
        errno = v.error;
        return nullptr;
    }
    return ::opendir(path);
}

// At the end of the folder the result is null with errno 0; on an error it is null with errno set.
dirent* readdir(DIR* dir) {
    if (Verdict v = enter(Op::ReadDir, of_fd(::dirfd(dir))); v.error) {
        errno = v.error;
        return nullptr;
    }
    // Cleared after the guards have run, since finding the folder's path may itself have set
    // errno.
    errno = 0;
    return ::readdir(dir);
}

int fstatat(DIR* dir, const char* name, struct stat* info, int flags) {
    const int folder = ::dirfd(dir);
    // The guards see the folder's path joined with the name, so rules limited to a folder work
    // here too. The system call itself stays relative to the open folder.
    if (Verdict v = enter(Op::StatAt, [folder, name] { return fd_path(folder) + "/" + name; }); v.error)
        return fail_with(v.error);
    return ::fstatat(folder, name, info, flags);
}

// Not passed to the guards, so it appears neither in the log nor in the counts.
int closedir(DIR* dir) {
    return ::closedir(dir);
}

ScopedFaults::ScopedFaults(const Faults& faults, Scope scope)
    : scope_(scope), previous_(nullptr), state_(std::make_unique<State>()) {
    state_->faults = faults;
    // Sized before the guard is installed, because judge indexes it by rule as soon as a call
    // arrives.
    state_->rule_matches.assign(faults.fail_calls.size(), 0);
    if (scope_ == Scope::Thread) {
        // Thread guards nest: the inner one takes over and the outer one comes back when it ends.
        // They must therefore be destroyed in reverse order and on the thread that made them.
        previous_ = thread_state;
        thread_state = state_.get();
    } else {
        State* expected = nullptr;
        // Only one process guard can exist at a time. A second one ends the program, since
        // replacing the first would silently change the faults of a running test.
        if (!process_state.compare_exchange_strong(expected, state_.get())) {
            std::fprintf(stderr, "brivo: a process-wide fault guard is already installed\n");
            std::abort();
        }
    }
}

ScopedFaults::~ScopedFaults() {
    if (scope_ == Scope::Thread) {
        thread_state = previous_;
    } else {
        // The state is freed right after this, so other threads must be out of the wrappers by
        // then: a call that has already loaded the pointer goes on using it.
        process_state.store(nullptr, std::memory_order_release);
    }
}

// Returns a copy taken under the lock, so it can be read while other threads go on adding calls.
// It stays empty unless `log_calls` was set.
std::vector<Call> ScopedFaults::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

}  // namespace brivo::common::fileops
