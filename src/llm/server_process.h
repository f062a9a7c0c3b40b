// ServerProcess: the guard of one running llama-server child. It is the only
// thing that kills the server: dropping it releases the watchdog binding, sends
// SIGKILL when the child still runs, and reaps it, waiting at most 500 ms; a child
// that takes longer is reaped by a thread "brivo-llama-reap". Reaping removes the
// pid file when the file still names this child.
#pragma once

#include "common/error.h"
#include "desktop/platform.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::llm {

// How a child ended, as waitpid reported it.
struct ExitStatus {
    int raw = 0;
    // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
    std::string text() const;
};

class ServerProcess {
public:
    // Starts `command` with its standard input on the null device and its output
    // and error on the two descriptors (the caller keeps and closes its own).
    static std::expected<ServerProcess, IoError> spawn(const desktop::ProcessCommand& command, int stdout_fd,
                                                       int stderr_fd, const desktop::DesktopPlatform& platform,
                                                       std::filesystem::path pid_file);

    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&& other) noexcept;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    pid_t pid() const { return pid_; }

    // Without blocking: the exit status once the child has ended, none while it runs.
    std::expected<std::optional<ExitStatus>, IoError> try_wait();

private:
    ServerProcess(pid_t pid, const desktop::DesktopPlatform& platform, std::filesystem::path pid_file);
    void stop();

    pid_t pid_ = -1;  // -1 once moved from or stopped
    std::optional<ExitStatus> status_;
    const desktop::DesktopPlatform* platform_ = nullptr;
    std::filesystem::path pid_file_;
};

// Waits for the child (blocking) and removes the pid file when its trimmed content
// is the child's pid in decimal (errors ignored).
void reap_server_process(pid_t pid, bool already_reaped, const std::filesystem::path& pid_file);

}  // namespace brivo::llm
