/*
 * Keeps hold of one child process from its spawn until it is reaped. The pid doubles as the mark
 * of ownership: while it is not negative, the object must still stop that child, and a move or a
 * stop sets it to -1. Polling stores the wait status, because the kernel hands it out once.
 * Stopping, which the destructor and move assignment both use, polls through the same path and
 * passes a slow child to a detached thread.
 */
#include "llm/server_process.h"

#include "common/files.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "llm/internal/spawn.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";
constexpr auto kKillWait = std::chrono::milliseconds(500);
constexpr auto kKillPoll = std::chrono::milliseconds(10);

}  // namespace

std::string ExitStatus::text() const {
    if (WIFEXITED(raw)) return fmt::format("exit status: {}", WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        const int signal = WTERMSIG(raw);
        // Gives the name without its SIG prefix, or null for a number it does not know, hence the
        // two forms.
        const char* name = sigabbrev_np(signal);
        std::string text = name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
        if (WCOREDUMP(raw)) text += " (core dumped)";
        return text;
    }
    return fmt::format("unknown wait status: {}", raw);
}

std::expected<ServerProcess, IoError> ServerProcess::spawn(const desktop::ProcessCommand& command, int stdout_fd,
                                                           int stderr_fd, const desktop::DesktopPlatform& platform,
                                                           std::filesystem::path pid_file) {
    auto pid = spawn_command(command, stdout_fd, stderr_fd);
    if (!pid) return std::unexpected(pid.error());
    return ServerProcess(*pid, platform, std::move(pid_file));
}

ServerProcess::ServerProcess(pid_t pid, const desktop::DesktopPlatform& platform, std::filesystem::path pid_file)
    : pid_(pid), platform_(&platform), pid_file_(std::move(pid_file)) {}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_), platform_(other.platform_), pid_file_(std::move(other.pid_file_)) {
    // Without this the moved-from object's destructor would kill the child that now belongs to the
    // new owner.
    other.pid_ = -1;
}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be stopped before its pid and pid file path are overwritten.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        platform_ = other.platform_;
        pid_file_ = std::move(other.pid_file_);
        other.pid_ = -1;
    }
    return *this;
}

ServerProcess::~ServerProcess() { stop(); }

std::expected<std::optional<ExitStatus>, IoError> ServerProcess::try_wait() {
    // Once a child is reaped, another waitpid on its pid would fail, so the stored status answers
    // later calls.
    if (status_) return status_;
    int raw = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done < 0) return std::unexpected(IoError::from_errno(errno));
    if (done == 0) return std::optional<ExitStatus>{};
    status_ = ExitStatus{raw};
    return status_;
}

void ServerProcess::stop() {
    if (pid_ < 0) return;
    platform_->release_server_binding(static_cast<std::uint32_t>(pid_));

    // A failed check counts as ended: there is nothing left that we could wait for.
    auto ended = [this] {
        auto state = try_wait();
        return !state || state->has_value();
    };
    // An ended child is reaped by the check and gets no signal. One not yet reaped keeps its pid,
    // so the signal cannot reach another process.
    if (!ended() && ::kill(pid_, SIGKILL) != 0)
        log_warn(kLog, "kill di llama-server fallito: {}", IoError::from_errno(errno).text());
    const auto deadline = Clock::now() + kKillWait;
    bool gone = ended();
    while (!gone && Clock::now() < deadline) {
        std::this_thread::sleep_for(kKillPoll);
        gone = ended();
    }
    const pid_t pid = std::exchange(pid_, -1);
    if (gone) {
        reap_server_process(pid, true, pid_file_);
        return;
    }
    log_warn(kLog, "llama-server (pid {}) non è ancora uscito: lo aspetto a parte", pid);
    try {
        // The thread gets copies, since this object may be gone before the child exits.
        std::thread([pid, pid_file = pid_file_] {
            set_current_thread_name("brivo-llama-reap");
            reap_server_process(pid, false, pid_file);
        }).detach();
    } catch (const std::system_error& e) {
        // stop() runs in a destructor and a noexcept move, where an escaping exception would end
        // the program.
        log_warn(kLog, "thread di attesa di llama-server non avviato: {}", e.what());
    }
}

void reap_server_process(pid_t pid, bool already_reaped, const std::filesystem::path& pid_file) {
    if (!already_reaped) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    auto text = read_file(pid_file);
    // A late reap may find the pid of a newer server here, and that file must stay.
    if (text && utf8::trim(*text) == std::to_string(pid)) {
        std::error_code ignored;
        std::filesystem::remove(pid_file, ignored);
    }
}

}  // namespace brivo::llm
