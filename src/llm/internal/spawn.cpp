/*
 * Starts a child process with posix_spawn. The environment is built first as plain strings, then
 * pointer arrays over those strings are passed to the call together with the steps that set up the
 * child's descriptors and folder. A failure to start comes back as an error, otherwise the caller
 * gets the process id and has to wait for it.
 */
#include "llm/internal/spawn.h"

#include "common/spawn_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace brivo::llm {

std::vector<std::string> command_environment(const desktop::ProcessCommand& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        const std::string name(text.substr(0, equals));
        // Any variable the command mentions is left out here, and those with a value are added
        // below. Changing A=1 to A=2 thus gives one entry, not two, and a mention without a value
        // removes it.
        if (!command.env.contains(name)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : command.env)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::expected<pid_t, IoError> spawn_command(const desktop::ProcessCommand& command, int stdout_fd, int stderr_fd) {
    std::vector<std::string> arguments;
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, so that vector must not change until the
    // spawn call has returned.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = command_environment(command);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry close-on-exec, so a log descriptor opened with that
    // flag still reaches the child as its output.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    if (!command.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.working_dir.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    reset_child_signals(attributes);

    pid_t pid = -1;
    // The program is not searched for in PATH, and the error number is the return value rather
    // than errno.
    const int failed = posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::unexpected(IoError::from_errno(failed));
    return pid;
}

}  // namespace brivo::llm
