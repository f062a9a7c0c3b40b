// The harness itself: what a launched program sees, what it prints, and that
// nothing it starts outlives the test.
#include "support/session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

pid_t wait_for_pid_file(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

Process& shell(Session& session, const std::string& script, std::vector<std::string> env = {}) {
    return session.launch({.args = {"-c", script}, .env = std::move(env), .program = "/bin/sh"});
}

TEST(HarnessTest, AProgramGetsTheThrowawayFoldersAndTheDisplay) {
    Session session;
    Process& sh = shell(session,
                        "echo \"$HOME|$XDG_DATA_HOME|$XDG_CONFIG_HOME|$XDG_CACHE_HOME|$XDG_RUNTIME_DIR|$TMPDIR\";"
                        "echo \"$DISPLAY|$GDK_BACKEND|$NO_AT_BRIDGE|$ASAN_OPTIONS|${EXTRA-}|${LANG-unset}\";"
                        "echo oops >&2",
                        {"EXTRA=1", "LANG"});
    auto status = sh.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->clean()) << status->describe();
    const fs::path& root = session.root();
    EXPECT_EQ(sh.stdout_text(), (root / "home").string() + "|" + (root / "home/.local/share").string() + "|" +
                                    (root / "home/.config").string() + "|" + (root / "home/.cache").string() + "|" +
                                    (root / "runtime").string() + "|" + (root / "tmp").string() + "\n" +
                                    session.display().name() + "|x11|1|detect_leaks=0|1|unset\n");
    EXPECT_EQ(sh.stderr_text(), "oops\n");
    struct stat info {};
    ASSERT_EQ(::stat(session.runtime_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(HarnessTest, TheDisplayAnswers) {
    Session session;
    Process& probe = session.launch({.args = {"-display", session.display().name()}, .program = "xdpyinfo"});
    auto status = probe.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->clean()) << probe.stderr_text();
    EXPECT_NE(probe.stdout_text().find("1920x1080"), std::string::npos);
}

TEST(HarnessTest, ExitStatusAndSignalsAreReported) {
    Session session;
    auto exited = shell(session, "exit 3").wait_exit(10s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->describe(), "exit status 3");
    Process& sleeper = shell(session, "exec sleep 60");
    EXPECT_FALSE(sleeper.wait_exit(50ms));
    sleeper.signal(SIGKILL);
    auto killed = sleeper.wait_exit(10s);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->exited);
    EXPECT_EQ(killed->signal, SIGKILL);
}

TEST(HarnessTest, StopEndsAProgramThatIgnoresSigterm) {
    Session session;
    Process& stubborn = shell(session, "trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_TRUE(wait_until_handles(stubborn.pid(), SIGTERM, 10s));
    auto start = std::chrono::steady_clock::now();
    ExitStatus status = stubborn.stop(200ms);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HarnessTest, NothingAProgramStartsOutlivesTheSession) {
    pid_t daemon = 0;
    {
        Session session;
        fs::path pid_file = session.root() / "daemon.pid";
        // A daemon that leaves the program's process group and its parent.
        std::string file = pid_file.string();
        Process& sh = shell(session, "setsid sh -c 'echo $$ > " + file + ".part; mv " + file + ".part " + file +
                                         "; exec sleep 600' & while [ ! -s " + file + " ]; do sleep 0.01; done");
        ASSERT_TRUE(sh.wait_exit(10s));
        daemon = wait_for_pid_file(pid_file);
        ASSERT_GT(daemon, 0);
        ASSERT_EQ(::kill(daemon, 0), 0);
    }
    EXPECT_NE(::kill(daemon, 0), 0) << "process " << daemon << " outlived its session";
}

TEST(HarnessTest, OpenboxRunsWhenAsked) {
    Session session({.openbox = true});
    EXPECT_TRUE(session.display().has_openbox());
    Process& probe = session.launch(
        {.args = {"-display", session.display().name(), "-root", "_NET_SUPPORTING_WM_CHECK"}, .program = "xprop"});
    ASSERT_TRUE(probe.wait_exit(10s));
    EXPECT_NE(probe.stdout_text().find("window id"), std::string::npos) << probe.stdout_text();
}

}  // namespace
}  // namespace brivo::e2e
