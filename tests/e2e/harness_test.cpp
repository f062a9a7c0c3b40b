// The harness itself: what a launched program sees, what it prints, and that
// nothing it starts outlives the test.
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives 0 when no positive number could be read in time, so callers must check the result.
pid_t wait_for_pid_file(const fs::path& file) {
    pid_t pid = 0;
    // The file is opened anew at each try, since a stream that failed to open or read stays
    // failed.
    eventually([&] {
        std::ifstream in(file);
        return in >> pid && pid > 0;
    }, 60s);
    return pid;
}

LaunchOptions shell_script(const std::string& script, std::vector<std::string> env = {}) {
    return {.args = {"-c", script}, .env = std::move(env), .program = "/bin/sh"};
}

// Doesn't wait for the script to end, unlike session.run. The process belongs to the session, so
// the reference must not be used after it.
Process& shell(Session& session, const std::string& script, std::vector<std::string> env = {}) {
    return session.launch(shell_script(script, std::move(env)));
}

TEST(HarnessTest, AProgramGetsTheThrowawayFoldersAndTheDisplay) {
    Session session;
    // "EXTRA=1" sets a variable and a bare "LANG" removes one: ${LANG-unset} prints "unset" only
    // if the variable is absent, not if it is merely empty.
    const Finished sh = session.run(
        shell_script("echo \"$HOME|$XDG_DATA_HOME|$XDG_CONFIG_HOME|$XDG_CACHE_HOME|$XDG_RUNTIME_DIR|$TMPDIR\";"
                     "echo \"$DISPLAY|$GDK_BACKEND|$NO_AT_BRIDGE|$ASAN_OPTIONS|${EXTRA-}|${LANG-unset}\";"
                     "echo \"$LC_ALL|$LANGUAGE\";"
                     "echo oops >&2",
                     {"EXTRA=1", "LANG"}));
    EXPECT_TRUE(sh.clean()) << sh.describe();
    const fs::path& root = session.root();
    EXPECT_EQ(sh.out, (root / "home").string() + "|" + (root / "home/.local/share").string() + "|" +
                                    (root / "home/.config").string() + "|" + (root / "home/.cache").string() + "|" +
                                    (root / "runtime").string() + "|" + (root / "tmp").string() + "\n" +
                                    session.display().name() + "|x11|1|detect_leaks=0|1|unset\nit_IT.UTF-8|en\n");
    EXPECT_EQ(sh.err, "oops\n");
    struct stat info {};
    ASSERT_EQ(::stat(session.runtime_dir().c_str(), &info), 0);
    // The mask drops the file type bits. A runtime folder must be open to its owner alone, hence
    // 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(HarnessTest, TheDisplayAnswers) {
    Session session;
    // xdpyinfo has to connect to print anything, so this shows both that the server answers and
    // that its screen has the expected size.
    const Finished probe = session.run({.args = {"-display", session.display().name()}, .program = "xdpyinfo"});
    EXPECT_TRUE(probe.clean()) << probe.describe();
    EXPECT_NE(probe.out.find("1920x1080"), std::string::npos);
}

TEST(HarnessTest, AProgramsFirstLineIsReadOnlyOnceItIsWhole) {
    Session session;
    // The line arrives in two writes, some time apart.
    Process& helper = shell(session, "printf 12; sleep 0.5; echo 34; echo 56; exec sleep 600");
    // Returning the first write alone would give "12", and reading on too far would bring in "56".
    EXPECT_EQ(helper.wait_for_line(60s), "1234");
    // A program that ends without a line gives none, without waiting out the limit.
    Process& quiet = shell(session, "printf 12");
    const auto start = std::chrono::steady_clock::now();
    // The "12" left without a newline is not passed off as a line.
    EXPECT_EQ(quiet.wait_for_line(60s), std::nullopt);
    // Well under the 60 s limit, so the end of the output was noticed rather than waited past.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(HarnessTest, ARunGivesStatusAndOutputAndStopsAtItsLimit) {
    Session session;
    const Finished done = session.run(shell_script("echo out; echo err >&2; exit 3"));
    // Having a status means only that the program ended; with exit code 3 the run is still not
    // clean.
    ASSERT_TRUE(done.status);
    EXPECT_EQ(done.status->describe(), "exit status 3");
    EXPECT_FALSE(done.clean());
    EXPECT_EQ(done.out, "out\n");
    EXPECT_EQ(done.err, "err\n");

    const auto start = std::chrono::steady_clock::now();
    // exec makes the sleep replace the shell, so the limit applies to the very process that was
    // launched.
    const Finished overstayed = session.run(shell_script("exec sleep 600"), 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_FALSE(overstayed.status.has_value());
    // The captured standard error follows the colon; it is empty here, which leaves the trailing
    // space.
    EXPECT_EQ(overstayed.describe(), "still running; standard error: ");
}

TEST(HarnessTest, ExitStatusAndSignalsAreReported) {
    Session session;
    auto exited = shell(session, "exit 3").wait_exit(60s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->describe(), "exit status 3");
    Process& sleeper = shell(session, "exec sleep 60");
    // A wait that runs out gives no status and leaves the process running, so the signal below
    // still finds it.
    EXPECT_FALSE(sleeper.wait_exit(50ms));
    sleeper.signal(SIGKILL);
    auto killed = sleeper.wait_exit(60s);
    ASSERT_TRUE(killed);
    // A death by signal is not an exit: `exited` is false and `signal` holds the number.
    EXPECT_FALSE(killed->exited);
    EXPECT_EQ(killed->signal, SIGKILL);
}

TEST(HarnessTest, StopEndsAProgramThatIgnoresSigterm) {
    Session session;
    Process& stubborn = shell(session, "trap '' TERM; echo ready; while :; do sleep 0.05; done");
    // The empty trap ignores SIGTERM, which counts as handling it here. Stopped before the trap
    // was set, the shell would die of SIGTERM and the SIGKILL step would go untested.
    ASSERT_TRUE(wait_until_handles(stubborn.pid(), SIGTERM, 60s));
    auto start = std::chrono::steady_clock::now();
    // SIGTERM gets 200 ms to work, then SIGKILL follows, which can't be ignored.
    ExitStatus status = stubborn.stop(200ms);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HarnessTest, NothingAProgramStartsOutlivesTheSession) {
    // Declared outside the block, so that the pid is still known once the session has been
    // destroyed.
    pid_t daemon = 0;
    {
        Session session;
        fs::path pid_file = session.root() / "daemon.pid";
        // A daemon that leaves the program's process group and its parent.
        std::string file = pid_file.string();
        // The inner shell writes its own pid, which exec keeps for the sleep. Writing to .part and
        // renaming it means a reader never finds half a number. The outer shell leaves once the
        // file has content, orphaning the daemon.
        Process& sh = shell(session, "setsid sh -c 'echo $$ > " + file + ".part; mv " + file + ".part " + file +
                                         "; exec sleep 600' & while [ ! -s " + file + " ]; do sleep 0.01; done");
        ASSERT_TRUE(sh.wait_exit(60s));
        daemon = wait_for_pid_file(pid_file);
        // Needed before kill: pid 0 would mean the test's own process group, and the check below
        // would pass for no daemon at all.
        ASSERT_GT(daemon, 0);
        // Signal 0 delivers nothing and only asks whether the process exists. This proves the
        // daemon was alive, so its absence after the block is the session's doing.
        ASSERT_EQ(::kill(daemon, 0), 0);
    }
    // A killed process that nobody has reaped still exists for kill, so this also requires that it
    // was reaped.
    EXPECT_NE(::kill(daemon, 0), 0) << "process " << daemon << " outlived its session";
}

TEST(HarnessTest, OpenboxRunsWhenAsked) {
    Session session({.openbox = true});
    EXPECT_TRUE(session.display().has_openbox());
    const Finished probe = session.run(
        {.args = {"-display", session.display().name(), "-root", "_NET_SUPPORTING_WM_CHECK"}, .program = "xprop"});
    EXPECT_TRUE(probe.clean()) << probe.describe();
    // A running window manager sets this property on the root window. The text is checked as well
    // because xprop can exit cleanly when the property is missing.
    EXPECT_NE(probe.out.find("window id"), std::string::npos) << probe.out;
}

// A program's standard error is read for reports of its own faults; the library and
// web-process reports that are not faults of the program pass.
TEST(HarnessTest, OnlyTheProgramsOwnFaultsAreUnexpectedReports) {
    const std::string tray_race = "(brivo:30104): GLib-GIO-CRITICAL **: 11:43:06.271: g_dbus_proxy_new: assertion "
                                  "'G_IS_DBUS_CONNECTION (connection)' failed";
    // Differs from the line above only in the asserted expression, so a filter that looked just at
    // the log domain and function would wrongly drop it.
    const std::string own_critical = "(brivo:30104): GLib-GIO-CRITICAL **: 11:43:06.271: g_dbus_proxy_new: "
                                     "assertion 'G_IS_DBUS_PROXY (proxy)' failed";
    const std::string web = "(WebKitWebProcess:77): GLib-CRITICAL **: 11:43:06.271: g_source_remove: assertion failed";
    const std::string asan = "==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x1";
    const std::string ubsan = "../src/x.cpp:3:5: runtime error: signed integer overflow";
    EXPECT_EQ(unexpected_reports(tray_race + "\n" + web + "\nGtk-Message: 11:43: plain words\n"), "");
    // The reports keep their order, and each ends in a newline even though the last input line has
    // none.
    EXPECT_EQ(unexpected_reports(tray_race + "\n" + own_critical + "\n" + asan + "\n" + ubsan),
              own_critical + "\n" + asan + "\n" + ubsan + "\n");
}

}  // namespace
}  // namespace brivo::e2e
