// Crash states on demand: a child process runs a job with a file-seam hook that
// sends SIGKILL before the seam's call n. Tests walk n = 1, 2 ... until a run
// completes, so the job is killed before every one of its file steps in turn.
#pragma once

#include "common/fileops.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace brivo::testing {

// Runs `job` in a child killed before the first seam call `kill_before` picks
// (it hears every call, in order); true when the child finished instead.
inline bool completes_unless_killed(std::function<bool(const fileops::Call& call)> kill_before,
                                    const std::function<void()>& job) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        fileops::ScopedFaults faults({.before_call = [&kill_before](const fileops::Call& call) {
            if (kill_before(call)) ::raise(SIGKILL);
        }});
        job();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return true;
}

// Runs `job` in a child killed before its seam call `n`; true when the child
// finished instead.
inline bool completes_when_killed_at(std::uint64_t n, const std::function<void()>& job) {
    return completes_unless_killed([n](const fileops::Call& call) { return call.ordinal == n; }, job);
}

}  // namespace brivo::testing
