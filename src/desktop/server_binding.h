// Tying the language-model server to the program's life.
//
// bind_server writes the server's pid file and starts a watchdog: "/bin/sh" running
// a short script under the name "brivo-watchdog" that blocks reading a pipe whose
// write end only this process holds (close-on-exec, so no child inherits it). When
// the program ends in any way the pipe closes, `read` returns, and the watchdog
// kills the server with signal 9 if the process with that pid is still a
// llama-server. release_server undoes this for a server stopped normally.
//
// kill_orphan_server cleans up after a run that died before its watchdog could act
// (or whose watchdog was killed): the pid file names the server it left.
#pragma once

#include "common/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::desktop {

// The watchdog's script, exactly; "$1" is the server's pid.
inline constexpr std::string_view WATCHDOG_SCRIPT =
    "read _; case \"$(/bin/ps -o comm= -p \"$1\")\" in *llama-server*) kill -9 \"$1\";; esac";
inline constexpr std::string_view WATCHDOG_NAME = "brivo-watchdog";

// The pid file's text, trimmed, as a signed 32-bit decimal with an optional sign.
std::optional<std::int32_t> parse_pid_text(std::string_view text);

// The command name of a running process (/proc/<pid>/comm, at most 64 bytes,
// invalid UTF-8 replaced); none when it cannot be read.
std::optional<std::string> process_name(std::int32_t pid);

void kill_orphan_server(const std::filesystem::path& pid_file);
IoResult<void> bind_server(std::uint32_t server_pid, const std::filesystem::path& pid_file);
void release_server(std::uint32_t server_pid);

// The watchdogs now bound to `server_pid` (for tests).
std::size_t watchdog_count(std::uint32_t server_pid);

}  // namespace brivo::desktop
