// A program that started the server and then dies without any chance to clean up
// (SIGKILL) leaves no server behind: the watchdog bound to it kills the server.
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;
using testing::stand_in_executable;

class WatchdogTest : public StandInTest {};

TEST_F(WatchdogTest, KillingTheOwnerWithSigkillLeavesNoServer) {
    // Orphans are handed to this process, so the server's end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto pid_out = dir_ / "server.pid.out";
    const pid_t helper = testing::spawn_quietly({LLM_WATCHDOG_HELPER_PATH, stand_in_executable().string(),
                                                 model_path_.string(), dir_.path().string(), pid_out.string()});
    ASSERT_GT(helper, 0);
    const auto server = static_cast<pid_t>(testing::wait_for_number_file(pid_out));
    ASSERT_GT(server, 0) << "the helper started no server";

    ::kill(helper, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);

    int server_status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 500 && reaped == 0; ++i) {
        reaped = ::waitpid(server, &server_status, WNOHANG);
        if (reaped == 0) std::this_thread::sleep_for(10ms);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(reaped, server) << "the server outlived its owner";
    EXPECT_TRUE(WIFSIGNALED(server_status) && WTERMSIG(server_status) == SIGKILL);
}

}  // namespace
}  // namespace brivo::llm
