/*
 * Ties a server process to the life of this program. bind_server writes the pid file and starts a
 * shell watchdog that reads from a pipe whose write end stays open here, so the kernel closes it
 * however this process ends. release_server takes the watchdog away again, and kill_orphan_server
 * deals with a pid left in the file by an earlier run. Live bindings sit in one mutex-guarded
 * list.
 */
#include "desktop/server_binding.h"

#include "common/files.h"
#include "common/log.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brivo::desktop {
namespace {

constexpr const char* kLog = "brivo_lib::desktop::linux";

// One binding. The entry owns write_end and the duty to reap pid; release_server discharges both.
struct Watchdog {
    std::uint32_t server_pid = 0;
    pid_t pid = -1;
    int write_end = -1;  // kept open for the life of the binding
};

std::mutex watchdogs_mutex;
std::vector<Watchdog>& watchdogs() {
    static std::vector<Watchdog> list;
    return list;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The early return above is needed: substr throws when its start is npos.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The read end becomes the child's standard input. dup2 clears close-on-exec on that copy, while
// the original pipe ends close at exec; a write end left open in the watchdog would keep it from
// ever seeing end of file.
IoResult<pid_t> spawn_watchdog(std::uint32_t server_pid, int read_end) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string script(WATCHDOG_SCRIPT);
    const std::string name(WATCHDOG_NAME);
    const std::string pid_text = std::to_string(server_pid);
    // With "sh -c", the argument after the script becomes $0 and the next $1, so the script finds
    // the server's pid in $1.
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(name.c_str()), const_cast<char*>(pid_text.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (failed != 0) return std::unexpected(IoError::from_errno(failed));
    return pid;
}

}  // namespace

// Takes an optional sign and decimal digits within white space: " 42\n" gives 42, while "+" and
// "4x" give none.
std::optional<std::int32_t> parse_pid_text(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so long input cannot overflow the 64-bit value. 2147483648
        // passes here because its negative is a valid 32-bit number; the range test below refuses
        // the positive one.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Reads the kernel's short command name and drops its closing newline. Invalid UTF-8 is replaced;
// none means the entry could not be read, as when the process is gone.
std::optional<std::string> process_name(std::int32_t pid) {
    auto text = read_file(fmt::format("/proc/{}/comm", pid));
    if (!text) return std::nullopt;
    std::string name = text->substr(0, 64);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

void kill_orphan_server(const std::filesystem::path& pid_file) {
    auto text = read_file(pid_file);
    if (!text) return;
    // kill gives 0 and negative numbers a group meaning, and 1 is init, so pids below 2 are passed
    // over.
    if (auto pid = parse_pid_text(*text); pid && *pid >= 2) {
        auto name = process_name(*pid);
        // The system may have given the pid to an unrelated process since the file was written, so
        // the name must match before the kill.
        if (name && name->starts_with("llama-server")) {
            log_info(kLog, "termino llama-server orfano (pid {})", *pid);
            ::kill(*pid, SIGKILL);
        }
    }
    // Reached for any readable file, even one with a malformed pid or a stranger's.
    if (::unlink(pid_file.c_str()) != 0 && errno != ENOENT)
        log_warn(kLog, "impossibile rimuovere {}: {}", pid_file.string(), IoError::from_errno(errno).text());
}

IoResult<void> bind_server(std::uint32_t server_pid, const std::filesystem::path& pid_file) {
    // A failed write is logged and binding goes on, since the watchdog gets the pid as an argument
    // and does not depend on the file.
    if (auto written = write_file(pid_file, std::to_string(server_pid), false); !written)
        log_warn(kLog, "file PID di llama-server non scritto ({}): {}", pid_file.string(), written.error().text());

    int pipe_ends[2];
    // Close-on-exec keeps programs started later from inheriting the write end, which would hold
    // the pipe open after this process dies.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
    auto spawned = spawn_watchdog(server_pid, pipe_ends[0]);
    ::close(pipe_ends[0]);
    if (!spawned) {
        ::close(pipe_ends[1]);
        return std::unexpected(spawned.error());
    }
    std::lock_guard lock(watchdogs_mutex);
    watchdogs().push_back({server_pid, *spawned, pipe_ends[1]});
    return {};
}

void release_server(std::uint32_t server_pid) {
    // Matching entries are taken out under the lock and dealt with after it is released, so
    // waiting for a child does not hold up other threads.
    std::vector<Watchdog> removed;
    {
        std::lock_guard lock(watchdogs_mutex);
        auto& list = watchdogs();
        for (auto it = list.begin(); it != list.end();) {
            if (it->server_pid == server_pid) {
                removed.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Watchdog& dog : removed) {
        // Killed before its pipe closes, so that it cannot act on the server.
        int status = 0;
        // Zero means the watchdog still runs. Otherwise this call has reaped it or failed, and its
        // pid must not be signalled because it may be reused.
        if (::waitpid(dog.pid, &status, WNOHANG) == 0) {
            ::kill(dog.pid, SIGKILL);
            // Reaps the killed child so that no zombie stays, trying again when a signal
            // interrupts the wait.
            while (::waitpid(dog.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ::close(dog.write_end);
    }
}

std::size_t watchdog_count(std::uint32_t server_pid) {
    std::lock_guard lock(watchdogs_mutex);
    std::size_t n = 0;
    for (const Watchdog& dog : watchdogs()) n += dog.server_pid == server_pid;
    return n;
}

}  // namespace brivo::desktop
