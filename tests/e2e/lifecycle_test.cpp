// The program starts in a fresh home and ends cleanly on the signals a desktop
// session sends.
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    auto status = brivo.wait_exit(120s);
    ASSERT_TRUE(status) << "still running 120 s after " << GetParam().name;
    EXPECT_TRUE(status->clean()) << status->describe();
    EXPECT_EQ(unexpected_reports(brivo.stderr_text()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitSignal{"SIGTERM", SIGTERM}, QuitSignal{"SIGINT", SIGINT},
                                           QuitSignal{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A quit signal that arrives while the program is still starting, before the quit
// path takes it, must not kill it: it ends cleanly (status 0). The moments
// are watched from outside through /proc, as closely as polling allows.
struct EarlyMoment {
    const char* name;  // the moment, named in the test's name
    bool (*reached)(pid_t);
};

void PrintTo(const EarlyMoment& moment, std::ostream* out) { *out << moment.name; }

constexpr unsigned long long bit_of(int signal) { return 1ull << (signal - 1); }

// Its own first steps: SIGTERM held back on its own. (Creating a thread blocks
// every signal for a moment, SIGUSR1 included: that is no sign of the program.)
bool own_code_runs(pid_t pid) {
    const auto masks = signal_masks(pid);
    return masks && (masks->blocked & bit_of(SIGTERM)) && !(masks->blocked & bit_of(SIGUSR1));
}

// The start runs the program again with the text-recognition environment: the new
// image, still loading its libraries, is the one whose handler runs the quit path.
bool reexecuted(pid_t pid) {
    const auto environment = start_environment(pid);
    return std::ranges::find(environment, std::string("OMP_THREAD_LIMIT=1")) != environment.end();
}

// The quit path has its handler and takes the signal: no longer the start's window.
bool quit_path_ready(pid_t pid) {
    const auto masks = signal_masks(pid);
    return masks && (masks->caught & bit_of(SIGTERM)) && !(masks->blocked & bit_of(SIGTERM));
}

class EarlyQuitTest : public ::testing::TestWithParam<EarlyMoment> {};

TEST_P(EarlyQuitTest, SigtermBeforeTheHandlerEndsWithStatusZero) {
    Session session;
    // A moment this test missed (it was not scheduled in time) is tried on a new start.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Process& brivo = session.launch();
        bool seen = false;
        eventually(
            [&] {
                seen = GetParam().reached(brivo.pid()) && !quit_path_ready(brivo.pid());
                return seen || quit_path_ready(brivo.pid()) || !brivo.running();
            },
            60s, std::chrono::microseconds(100));
        if (!seen) {
            brivo.stop();
            continue;
        }
        brivo.signal(SIGTERM);
        const auto status = brivo.wait_exit(120s);
        ASSERT_TRUE(status) << "still running 120 s after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(brivo.stderr_text()), "");
        return;
    }
    FAIL() << GetParam().name << ": never seen before the quit path was ready";
}

INSTANTIATE_TEST_SUITE_P(Start, EarlyQuitTest,
                         ::testing::Values(EarlyMoment{"OwnFirstSteps", own_code_runs},
                                           EarlyMoment{"ReExecution", reexecuted}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::e2e
