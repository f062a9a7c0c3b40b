// Child processes of an end-to-end test: started in a process group of their own
// with their output in files, signalled, waited for with a time-out, and always
// ended (with the whole group) when the handle goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::e2e {

using Duration = std::chrono::steady_clock::duration;

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit status when exited
    int signal = 0;       // the signal otherwise
    std::string describe() const;
    bool clean() const { return exited && code == 0; }
};

struct LaunchSpec {
    std::string program{};                 // a path, or a name looked up in PATH
    std::vector<std::string> args{};       // without the program itself
    std::vector<std::string> env{};        // the whole environment, "NAME=value"
    std::filesystem::path stdout_path{};   // empty: /dev/null
    std::filesystem::path stderr_path{};
    std::optional<int> pass_fd{};          // an open descriptor handed to the child as fd 3
};

class Process {
public:
    // Throws std::runtime_error when the program cannot be started.
    static Process launch(const LaunchSpec& spec);
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // True until the child ended. An ended child stays unreaped (a zombie) until
    // stop(): its number, which is also its group's, can then not be given to
    // another process, so ending the group never reaches someone else's programs.
    bool running();
    // Sends `signal` to the child itself.
    void signal(int signal);
    // Waits for the child to end; nullopt when it still runs after `timeout`.
    std::optional<ExitStatus> wait_exit(Duration timeout);
    // Ends the child and its group: SIGTERM, then SIGKILL after `grace`; the rest of
    // the group is killed also when the child had ended by itself. Then reaps the
    // child; later calls only give its status.
    ExitStatus stop(Duration grace = std::chrono::seconds(3));

    std::string stdout_text() const;
    std::string stderr_text() const;
    // The first line the program printed on standard output, without its line feed,
    // once the whole line is there (a helper that announces something, such as a
    // window's id, prints one line); nullopt when the program ended without one or
    // `timeout` passed first.
    std::optional<std::string> wait_for_line(Duration timeout);

private:
    Process(pid_t pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid), stdout_path_(std::move(out)), stderr_path_(std::move(err)) {}

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    bool reaped_ = false;
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
};

// False once process `pid` ended, even while it waits to be reaped.
bool process_alive(pid_t pid);

// True once process `pid` catches or ignores `signal` (read from /proc), so that a
// test can send it without killing a program that is still starting. A blocked
// signal proves nothing: creating a thread blocks every signal for a moment, and
// one sent then takes its default action as soon as the mask is back.
bool wait_until_handles(pid_t pid, int signal, Duration timeout);

// The signal masks /proc shows for a process (its main thread's blocked set), one
// bit per signal, bit n-1 for signal n; nullopt once the process has ended.
struct SignalMasks {
    unsigned long long blocked = 0;
    unsigned long long ignored = 0;
    unsigned long long caught = 0;
};
std::optional<SignalMasks> signal_masks(pid_t pid);

// The environment the process's current program was started with
// (/proc/<pid>/environ: what it changed itself since is not there), "NAME=value" each.
std::vector<std::string> start_environment(pid_t pid);

// The processor time process `pid` has used so far, all its threads, user and
// system (/proc/<pid>/stat); nullopt once it has ended.
std::optional<std::chrono::nanoseconds> processor_time(pid_t pid);
// The processor time process `pid` has used so far with its helpers: its own, that
// of its live children whose command name (the kernel's, at most 15 characters)
// is `child_name`, and that of every child it waited for (cutime and cstime);
// nullopt once it has ended. Other children (the web pages' processes, which draw
// for as long as the wall clock runs) are left out.
std::optional<std::chrono::nanoseconds> processor_time_with_children(pid_t pid, std::string_view child_name);
// True once process `pid` spends less than `share` of one core over a whole
// `window`; false when `timeout` passed first or the process ended. `used` gets
// the share of the last window measured.
bool settles_to_idle(pid_t pid, double share, Duration window, Duration timeout, double* used = nullptr);

// The offset at which process `pid` reads or writes `file` through one of its open
// descriptors (the furthest one); nullopt when it has the file open nowhere.
std::optional<std::uint64_t> open_file_offset(pid_t pid, const std::filesystem::path& file);

// Stops every thread of process `pid` (SIGSTOP) and waits until each is stopped,
// at most `timeout`; false when the process ended or did not stop in time.
bool freeze(pid_t pid, Duration timeout = std::chrono::seconds(10));
// Lets a process freeze() stopped run on (SIGCONT).
void thaw(pid_t pid);

// Makes this test process the parent of every orphan its children leave behind
// (daemons that double-fork), so that none of them outlives the tests.
void become_subreaper();
// Kills and reaps every child of this process except those in `keep`.
void kill_stray_children(const std::vector<pid_t>& keep);

}  // namespace brivo::e2e
