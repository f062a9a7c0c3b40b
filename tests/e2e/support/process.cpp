/*
 * Starts child programs with posix_spawn, follows them with waitid() and ends them by process
 * group; the rest reads /proc about a process given by its number. A Process goes from launch()
 * through running(), which notes the end but leaves the zombie, to stop(), which kills the group
 * and only then reaps. The waiting methods poll running(), so status_ is filled in there and
 * nowhere else. The /proc functions keep no state: their answers are snapshots, and a process may
 * end between two reads.
 */
#include "support/process.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brivo::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// waitid() is asked for WEXITED only, so whatever is not CLD_EXITED is a death by signal, and
// si_status then holds the signal number instead of the exit code.
ExitStatus from_child_info(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return ExitStatus{true, info.si_status, 0};
    return ExitStatus{false, 0, info.si_status};
}

// An empty path and a file that cannot be opened both give an empty string. Reading to the end of
// the stream, not by file size, matters for /proc, whose files report size 0.
std::string read_text(const fs::path& path) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}


std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    auto close = stat.rfind(')');
    // A process that is already gone leaves `stat` empty and ends here.
    if (close == std::string::npos) return std::nullopt;
    // For "42 (a) b) S 7 ..." the last ")" is the one before " S 7", so the state reads "S" and
    // the parent 7.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return parent;
}

}  // namespace

// The unknown end that running() records for a child reaped elsewhere takes the second form, with
// signal 0.
std::string ExitStatus::describe() const {
    if (exited) return fmt::format("exit status {}", code);
    return fmt::format("killed by signal {} ({})", signal, strsignal(signal));
}

Process Process::launch(const LaunchSpec& spec) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = spec.stdout_path.empty() ? "/dev/null" : spec.stdout_path.string();
    std::string err = spec.stderr_path.empty() ? "/dev/null" : spec.stderr_path.string();
    // The child carries these actions out in the order they are added. pass_fd must therefore be
    // above 2: a lower number would by then name the file just opened there.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (spec.pass_fd) posix_spawn_file_actions_adddup2(&actions, *spec.pass_fd, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that stop() reaches whatever the child starts; no
    // blocked or ignored signals inherited from the test.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Group 0 means a new group numbered like the child's pid, which is why stop() can signal
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without its flag each of the three settings above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Both arrays only point into the strings of `spec`, which outlive the call, and each must end
    // with a null pointer.
    std::vector<char*> argv{const_cast<char*>(spec.program.c_str())};
    for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : spec.env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    // A bare program name is looked up in this process's PATH, not in the one in spec.env. The
    // error comes back as the result, not in errno.
    int result = posix_spawnp(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    // Freed before the result is checked, so that the throw below leaks nothing.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::runtime_error(fmt::format("cannot start {}: {}", spec.program, strerror(result)));
    return Process(pid, spec.stdout_path, spec.stderr_path);
}

// The old handle must lose its pid, or its destructor would end the child the new one now owns,
// for instance when a vector of processes grows.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_), status_(other.status_), reaped_(other.reaped_), stdout_path_(std::move(other.stdout_path_)),
      stderr_path_(std::move(other.stderr_path_)) {
    other.pid_ = -1;
}

// After an earlier stop() this returns at once, because reaped_ is set.
Process::~Process() {
    if (pid_ > 0) stop(1s);
}

// Once an end is recorded the kernel is not asked again. WNOWAIT is what leaves the child a zombie
// here.
bool Process::running() {
    if (status_) return false;
    siginfo_t info{};
    if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Reaped by someone else (kill_stray_children): ended, how is unknown.
        status_ = ExitStatus{};
        reaped_ = true;
        return false;
    }
    // With WNOHANG and no ended child, waitid() succeeds and si_pid keeps the 0 it was initialised
    // with.
    if (info.si_pid != pid_) return true;
    // What the child left behind in its group lives on until stop(): a test may want
    // to see it (a server a crashed program did not end).
    status_ = from_child_info(info);
    return false;
}

// Asking running() first avoids signalling a number that may have passed to another process after
// the child was reaped elsewhere.
void Process::signal(int signal) {
    if (running()) ::kill(pid_, signal);
}

std::optional<ExitStatus> Process::wait_exit(Duration timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is checked before the deadline, so even a zero timeout reports a child that has
    // already ended.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

ExitStatus Process::stop(Duration grace) {
    // If someone else reaped the child, its group is left alone: the number may no longer be ours.
    if (reaped_) return *status_;
    if (running()) {
        ::kill(-pid_, SIGTERM);
        if (!wait_exit(grace)) {
            ::kill(-pid_, SIGKILL);
            wait_exit(std::chrono::hours(1));
        }
    }
    // Tested again because running(), called above, sets reaped_ when the child turns out to be
    // reaped elsewhere.
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);  // whatever is left of the group, while its number is still ours
        ::waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
    return *status_;
}

// Read afresh on each call, so the text can still grow while the child runs; empty when no path
// was given.
std::string Process::stdout_text() const {
    return read_text(stdout_path_);
}

std::string Process::stderr_text() const {
    return read_text(stderr_path_);
}

std::optional<std::string> Process::wait_for_line(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whether it ended is asked before reading: what it printed is then complete.
        const bool ended = !running();
        const std::string text = stdout_text();
        // Half a line is not returned: "0x1a" waits on, while "0x1a\nmore" gives "0x1a".
        if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<SignalMasks> signal_masks(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::optional<unsigned long long> blocked, ignored, caught;
    // Lines such as "SigBlk:\t0000000000004003".
    for (std::string line; std::getline(in, line);) {
        // The text after the 7 characters of the label starts with a tab, which stoull skips. 4003
        // in hexadecimal sets bits 0, 1 and 14: signals 1, 2 and 15.
        if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
        if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.starts_with("SigCgt:")) caught = std::stoull(line.substr(7), nullptr, 16);
    }
    if (!blocked || !ignored || !caught) return std::nullopt;
    return SignalMasks{*blocked, *ignored, *caught};
}

std::vector<std::string> start_environment(pid_t pid) {
    const std::string text = read_text(fmt::format("/proc/{}/environ", pid));
    std::vector<std::string> entries;
    for (std::size_t start = 0; start < text.size();) {
        // The last entry may lack its NUL; find() then gives npos and min() cuts at the end.
        // "A=1\0B=2" gives "A=1" from 0 to 3 and "B=2" from 4 to 7.
        const std::size_t end = std::min(text.find('\0', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// A zombie still has a status file, so the state letter decides: Z or X counts as ended, as does a
// file that cannot be read.
bool process_alive(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("State:")) return line.find_first_of("ZX") == std::string::npos;
    return false;
}

namespace {

// The clock ticks of /proc/<pid>/stat's fields `first` to `last` (numbered from 1,
// the pid), added up; nullopt when the file cannot be read.
std::optional<unsigned long long> stat_ticks(pid_t pid, int first, int last) {
    // The command name, in parentheses, may hold blanks: the fields follow its last ")".
    const std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long sum = 0;
    // After the name: state (3) ... utime (14), stime (15), cutime (16), cstime (17).
    for (int number = 3; number <= last && fields >> field; ++number) {
        // With fields 14 to 15 holding 120 and 30, the sum is 150.
        if (number >= first) sum += std::stoull(field);
    }
    return sum;
}

std::chrono::nanoseconds from_ticks(unsigned long long ticks) {
    // Multiplying before dividing keeps fractions of a second: 150 ticks at 100 per second give
    // 1,500,000,000 ns, where 150 / 100 first would give 1 s.
    return std::chrono::nanoseconds(ticks * 1'000'000'000ull / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
}

// The live children of `pid` whose command name is `name`.
std::vector<pid_t> children_named(pid_t pid, std::string_view name) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string number = entry.path().filename().string();
        // /proc also holds entries that are no processes, such as "meminfo"; stoi would throw on
        // them.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t child = std::stoi(number);
        if (parent_of(child) != pid) continue;
        std::string comm = read_text(entry.path() / "comm");
        // The kernel ends the name with a line feed, which would spoil the comparison.
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) children.push_back(child);
    }
    return children;
}

}  // namespace

std::optional<std::chrono::nanoseconds> processor_time(pid_t pid) {
    // Needed because a zombie's stat file still shows its times.
    if (!process_alive(pid)) return std::nullopt;
    const auto ticks = stat_ticks(pid, 14, 15);
    if (!ticks) return std::nullopt;
    return from_ticks(*ticks);
}

std::optional<std::chrono::nanoseconds> processor_time_with_children(pid_t pid, std::string_view child_name) {
    if (!process_alive(pid)) return std::nullopt;
    // Read before the children are listed: one reaped in between is then missing from this answer
    // rather than counted twice.
    const auto own = stat_ticks(pid, 14, 17);
    if (!own) return std::nullopt;
    unsigned long long ticks = *own;
    for (const pid_t child : children_named(pid, child_name)) ticks += stat_ticks(child, 14, 15).value_or(0);
    return from_ticks(ticks);
}

// Measures at least one window and checks the deadline only between windows, so it can run past
// `timeout` by about one window.
bool settles_to_idle(pid_t pid, double share, Duration window, Duration timeout, double* used) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const auto start = std::chrono::steady_clock::now();
        const auto before = processor_time(pid);
        std::this_thread::sleep_for(window);
        const auto after = processor_time(pid);
        if (!before || !after) return false;
        // Divided by the time that really passed, since the sleep may overshoot: 0.02 s used in
        // 0.5 s is 0.04. Several busy threads can exceed 1.
        const double spent = std::chrono::duration<double>(*after - *before).count() /
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (used) *used = spent;
        if (spent < share) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool wait_until_handles(pid_t pid, int signal, Duration timeout) {
    // Signal 15 is bit 14, 0x4000, in the masks of signal_masks().
    const unsigned long long bit = 1ull << (signal - 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (!process_alive(pid)) return false;
        const auto masks = signal_masks(pid);
        if (!masks) return false;  // the process is gone
        if ((masks->caught | masks->ignored) & bit) return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<std::uint64_t> open_file_offset(pid_t pid, const fs::path& file) {
    std::error_code error;
    // The links in /proc/<pid>/fd show resolved paths, so a `file` named through a symbolic link
    // matches only in this form.
    const fs::path wanted = fs::weakly_canonical(file, error);
    std::optional<std::uint64_t> furthest;
    for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(entry.path(), unreadable);
        // A descriptor closed since the listing is skipped, not taken as a failure.
        if (unreadable || (target != file && target != wanted)) continue;
        // "pos:\t<offset>" is the first line of its fdinfo.
        std::ifstream info(fmt::format("/proc/{}/fdinfo/{}", pid, entry.path().filename().string()));
        std::string key;
        std::uint64_t offset = 0;
        if (info >> key >> offset && key == "pos:") furthest = std::max(furthest.value_or(0), offset);
    }
    return furthest;
}

// After a time-out the SIGSTOP stays in force, so a caller that wants the process to run on must
// still call thaw().
bool freeze(pid_t pid, Duration timeout) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // SIGSTOP reaches the threads one by one: each shows "T" once it stopped.
        bool all_stopped = true, any = false;
        std::error_code error;
        for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
            const std::string stat = read_text(task.path() / "stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size()) continue;  // the thread ended
            const char state = stat[close + 2];
            // An ended thread never shows "T"; counting it would keep the loop waiting until the
            // deadline.
            if (state == 'Z' || state == 'X') continue;
            any = true;
            if (state != 'T' && state != 't') all_stopped = false;
        }
        if (!any || !process_alive(pid)) return false;
        if (all_stopped) return true;
        std::this_thread::sleep_for(100us);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void thaw(pid_t pid) { ::kill(pid, SIGCONT); }

// Orphans then become children of this process, which is how kill_stray_children() can find them
// by parent and reap them. It has to be set before they lose their parent.
void become_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void kill_stray_children(const std::vector<pid_t>& keep) {
    pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        if (std::find(keep.begin(), keep.end(), pid) != keep.end()) continue;
        // waitpid() works on direct children only. A child reaped here that a Process still holds
        // makes its next waitid() fail, which running() takes as ended.
        if (parent_of(pid) != self) continue;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace brivo::e2e
