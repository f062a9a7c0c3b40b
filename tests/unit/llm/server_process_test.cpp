/*
 * Runs short shell commands as real children through ServerProcess and checks how their end is
 * reported, what destroying the object cleans up, and what a failed spawn returns. The fixture
 * sends each child's output to /dev/null and supplies a fake platform and a pid file path in a
 * temporary directory. Tests that need a pid file write its content themselves, then let the
 * process object go out of scope.
 */
#include "llm/server_process.h"

#include "common/runtime.h"
#include "desktop/fake/fake_platform.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;

class ServerProcessTest : public ::testing::Test {
protected:
    ServerProcess spawn(std::vector<std::string> args) {
        desktop::ProcessCommand command;
        command.program = "/bin/sh";
        command.args = std::move(args);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto process = ServerProcess::spawn(command, null_fd, null_fd, platform_, pid_file_);
        ::close(null_fd);
        EXPECT_TRUE(process.has_value());
        return std::move(*process);
    }
    ExitStatus wait_for_end(ServerProcess& process) {
        std::optional<ExitStatus> ended;
        const bool done = brivo::testing::eventually([&] {
            // The outer value is missing when the wait itself fails, the inner one while the child
            // still runs; both just lead to another poll.
            auto state = process.try_wait();
            if (state && *state) ended = **state;
            return ended.has_value();
        });
        if (!done) ADD_FAILURE() << "the child did not end";
        return ended.value_or(ExitStatus{});
    }

    brivo::testing::TempDir dir_;
    std::filesystem::path pid_file_ = dir_ / "llama-server.pid";
    desktop::FakePlatform platform_;
};

TEST_F(ServerProcessTest, ExitStatusesReadAsTheirCause) {
    auto exited = spawn({"-c", "exit 3"});
    EXPECT_EQ(wait_for_end(exited).text(), "exit status: 3");
    // The shell expands $$ to its own pid, so it signals itself and ends by signal, not by exit
    // code.
    auto killed = spawn({"-c", "kill -9 $$"});
    EXPECT_EQ(wait_for_end(killed).text(), "signal: 9 (SIGKILL)");
    auto terminated = spawn({"-c", "kill -TERM $$"});
    EXPECT_EQ(wait_for_end(terminated).text(), "signal: 15 (SIGTERM)");
}

TEST_F(ServerProcessTest, DroppingKillsReapsReleasesTheBindingAndRemovesItsPidFile) {
    pid_t pid = 0;
    {
        auto process = spawn({"-c", "sleep 30"});
        pid = process.pid();
        std::ofstream(pid_file_) << " " << pid << "\n";
        const auto started = brivo::Clock::now();
        {
            // The move leaves two objects to be destroyed, yet released_servers must list the pid
            // just once.
            ServerProcess dropped = std::move(process);
        }
        EXPECT_LT(brivo::Clock::now() - started, 500ms);
    }
    // Signal 0 only tests for existence, and a zombie still counts as existing, so a failure here
    // proves the reaping too.
    EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped: the pid no longer exists";
    EXPECT_FALSE(std::filesystem::exists(pid_file_));
    EXPECT_EQ(platform_.script().released_servers, std::vector<std::uint32_t>{static_cast<std::uint32_t>(pid)});
}

TEST_F(ServerProcessTest, APidFileNamingAnotherProcessIsLeftAlone) {
    struct Case {
        std::string content;
        bool removed;
    };
    for (const Case& c : {Case{"1", false}, Case{"12345678", false}, Case{"", false}, Case{"pid", false}}) {
        std::ofstream(pid_file_) << c.content;
        { auto process = spawn({"-c", "exit 0"}); }
        EXPECT_EQ(!std::filesystem::exists(pid_file_), c.removed) << c.content;
    }
}

TEST_F(ServerProcessTest, SpawnFailureIsTheSystemError) {
    desktop::ProcessCommand command;
    command.program = (dir_ / "missing-server").string();
    // The failed exec must come back from spawn as its errno, not as a child that exits early.
    auto process = ServerProcess::spawn(command, 2, 2, platform_, pid_file_);
    ASSERT_FALSE(process.has_value());
    EXPECT_EQ(process.error().code, ENOENT);
}

}  // namespace
}  // namespace brivo::llm
