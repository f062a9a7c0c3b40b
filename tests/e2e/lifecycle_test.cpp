// The program starts in a fresh home and ends cleanly on the signals a desktop
// session sends.
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;

struct QuitSignal {
    const char* name;
    int number;
};

class QuitSignalTest : public ::testing::TestWithParam<QuitSignal> {};

TEST_P(QuitSignalTest, EndsWithStatusZero) {
    Session session;
    Process& brivo = session.launch();
    ASSERT_TRUE(wait_until_handles(brivo.pid(), GetParam().number, 30s))
        << "the program never took charge of " << GetParam().name;
    EXPECT_TRUE(brivo.running());
    // The start re-executes the program (for the text-recognition environment);
    // it must keep its name for ps, top and pkill.
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(brivo.pid()) + "/comm"), name);
    EXPECT_EQ(name, "brivo");
    brivo.signal(GetParam().number);
    auto status = brivo.wait_exit(30s);
    ASSERT_TRUE(status) << "still running 30 s after " << GetParam().name;
    EXPECT_TRUE(status->clean()) << status->describe();
    EXPECT_EQ(unexpected_reports(brivo.stderr_text()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitSignal{"SIGTERM", SIGTERM}, QuitSignal{"SIGINT", SIGINT},
                                           QuitSignal{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::e2e
