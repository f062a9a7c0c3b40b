/*
 * Starts helper programs and picks up the number they report through a file. The spawned process
 * is not waited on here, so reaping the returned pid falls to the caller.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace brivo::testing {

pid_t spawn_quietly(std::vector<std::string> args) {
    // These pointers borrow from args, which outlives the spawn call; args[0] must be a path,
    // since posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
}

long wait_for_number_file(const std::filesystem::path& path) {
    // Generous: a busy machine can take seconds to start a helper and its server.
    long number = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number == 0 && std::chrono::steady_clock::now() < deadline) {
        // A file still absent or empty leaves 0, so the loop reopens it.
        std::ifstream(path) >> number;
        if (number == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return number;
}

}  // namespace brivo::testing
