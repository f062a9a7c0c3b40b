// Starting a program from a ProcessCommand without a shell: argument list as
// given, the inherited environment with the command's changes, its working
// folder, standard input on the null device, a clean signal mask and default
// signal dispositions (whatever this process blocks or ignores is not passed on).
#pragma once

#include "common/error.h"
#include "desktop/process_command.h"

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace brivo::llm {

std::expected<pid_t, IoError> spawn_command(const desktop::ProcessCommand& command, int stdout_fd, int stderr_fd);

// The environment the command's program gets, as "NAME=value" entries.
std::vector<std::string> command_environment(const desktop::ProcessCommand& command);

}  // namespace brivo::llm
