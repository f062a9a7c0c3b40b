/*
 * Checks what keeps a server process from outliving the program that started it. bind_server
 * writes the server's pid to a file and starts a watchdog process, which kills the server once the
 * program has died; kill_orphan_server uses a pid file left from an earlier run. Both act only on
 * a process with the server's command name, so the tests fork real children through NamedChild and
 * give them names. Logged records the messages, and several tests wait a while, since signals and
 * process ends take effect asynchronously.
 */
#include "desktop/server_binding.h"

#include "common/log.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process under a command name of the test's choice, waiting to be killed.
class NamedChild {
public:
    // Returns only once the child bears its name: the child writes a byte after prctl, and the
    // read here blocks until it arrives. Without this a test could still see the name inherited
    // from the test program. Linux keeps 15 characters of a name, exactly the length of
    // "llama-server-b1".
    explicit NamedChild(const char* name) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name);
            char byte = 1;
            (void)::write(ready[1], &byte, 1);
            // The child must never leave this block, or it would go on running the tests as a
            // second copy. pause returns after a handled signal, hence the loop.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~NamedChild() {
        // Once waitpid has collected the child, its pid may be given to another process, so it
        // must not be signalled again.
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // True once the child died of SIGKILL within `timeout`.
    bool killed_within(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG the call gives 0 while the child still runs, so the loop polls until
            // the deadline. The pid comes back once, when the child has ended and is collected.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // Any other ending, such as a normal exit, counts as not killed.
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool running() { return !reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

struct Logged {
    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogCapture capture{[this](LogLevel level, std::string_view, std::string_view message) {
        // All levels are kept, so an empty list means that nothing was logged at all.
        lines.emplace_back(level, std::string(message));
    }};
};

TEST(PidTextTest, TrimmedSignedDecimal) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> pid;
    };
    // The whole text has to be a number once trimmed, so "12a" and "1 2" fail. 2147483648 is one
    // above the 32-bit maximum, while -2147483648 just fits. Zero and negative numbers do parse:
    // it is kill_orphan_server that must refuse them.
    const Case cases[] = {
        {" 4242 \n", 4242},  {"+7", 7},          {"-7", -7},           {"0", 0},
        {"1", 1},            {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt},
        {"12a", std::nullopt}, {"1 2", std::nullopt}, {"+", std::nullopt}, {"0x10", std::nullopt},
        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pid_text(c.text), c.pid) << '"' << c.text << '"';
}

TEST(ProcessNameTest, ReadsTheCommandName) {
    NamedChild child("brivo-nametest");
    EXPECT_EQ(process_name(child.pid()), "brivo-nametest");
    EXPECT_EQ(process_name(-5), std::nullopt);
}

TEST(OrphanServerTest, AServerLeftRunningIsKilledAndThePidFileRemoved) {
    // The second name shows that a server with a suffix after llama-server is recognised too.
    for (const char* name : {"llama-server", "llama-server-b1"}) {
        brivo::testing::TempDir dir;
        NamedChild server(name);
        const fs::path pid_file = dir.write("llama-server.pid", fmt::format("  {} \n", server.pid()));
        Logged log;
        kill_orphan_server(pid_file);
        EXPECT_TRUE(server.killed_within(5s)) << name;
        EXPECT_FALSE(fs::exists(pid_file));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, LogLevel::Info);
        EXPECT_EQ(log.lines[0].second, fmt::format("termino llama-server orfano (pid {})", server.pid()));
    }
}

TEST(OrphanServerTest, AnotherProgramUnderThatPidIsLeftAlone) {
    brivo::testing::TempDir dir;
    NamedChild shell("sh");
    const fs::path pid_file = dir.write("llama-server.pid", std::to_string(shell.pid()));
    Logged log;
    kill_orphan_server(pid_file);
    // A signal sent by mistake gets time to take effect before the child is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(shell.running());
    // The file is removed although nothing was killed, since its pid no longer belongs to a
    // server.
    EXPECT_FALSE(fs::exists(pid_file));
    EXPECT_TRUE(log.lines.empty());
}

TEST(OrphanServerTest, ContentThatIsNoServerPidKillsNothingAndIsRemoved) {
    // Passed to kill, 0 would mean the caller's own process group and -7 the group 7, while 1 is
    // the init process. The last number does not fit in 32 bits.
    for (const char* text : {"1", "0", "-7", "letters", "", "99999999999"}) {
        brivo::testing::TempDir dir;
        const fs::path pid_file = dir.write("llama-server.pid", text);
        Logged log;
        kill_orphan_server(pid_file);
        EXPECT_FALSE(fs::exists(pid_file)) << text;
        EXPECT_TRUE(log.lines.empty()) << text;
    }
}

TEST(OrphanServerTest, NoPidFileDoesNothing) {
    brivo::testing::TempDir dir;
    Logged log;
    kill_orphan_server(dir / "llama-server.pid");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The program side of a binding, in a child process that then ends as a crashing
// program would: without releasing anything.
pid_t bind_in_a_child_and_die(pid_t server, const fs::path& pid_file) {
    const pid_t program = ::fork();
    if (program == 0) {
        // Bound from inside the child, so that it is the child's end, not the test's, that the
        // watchdog notices.
        auto bound = bind_server(static_cast<std::uint32_t>(server), pid_file);
        ::_exit(bound ? 0 : 1);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    // Gives 0 when the binding worked, 1 when it failed and -1 when the child did not exit
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WatchdogTest, TheServerDiesWhenTheProgramDies) {
    brivo::testing::TempDir dir;
    NamedChild server("llama-server");
    const fs::path pid_file = dir / "llama-server.pid";
    EXPECT_EQ(bind_in_a_child_and_die(server.pid(), pid_file), 0);
    // The pid file survives the program's death, which is what lets kill_orphan_server find a
    // leftover server at the next start.
    EXPECT_EQ(brivo::testing::read_all(pid_file), std::to_string(server.pid()));
    EXPECT_TRUE(server.killed_within(10s));
}

TEST(WatchdogTest, AProcessOfAnotherNameUnderThatPidIsLeftAlone) {
    brivo::testing::TempDir dir;
    NamedChild other("not-the-server");
    // The watchdog outlives its program: collect it here to know when it is done.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    EXPECT_EQ(bind_in_a_child_and_die(other.pid(), dir / "llama-server.pid"), 0);
    bool watchdog_done = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!watchdog_done && std::chrono::steady_clock::now() < deadline) {
        // As subreaper this process inherits the orphaned watchdog, so waiting for any child
        // collects it. The program's child was already collected above, and the named child is
        // told apart by its pid.
        const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
        if (ended > 0 && ended != other.pid()) watchdog_done = true;
        if (!watchdog_done) std::this_thread::sleep_for(5ms);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(watchdog_done);
    // Means something only once the watchdog has ended, since until then it could still send its
    // signal.
    EXPECT_TRUE(other.running());
}

TEST(WatchdogTest, ReleasingTheBindingLeavesTheServerToItsOwner) {
    brivo::testing::TempDir dir;
    NamedChild server("llama-server");
    const auto pid = static_cast<std::uint32_t>(server.pid());
    // Bound in the test process itself, which lives on, so it is release_server that has to end
    // the watchdog.
    ASSERT_TRUE(bind_server(pid, dir / "llama-server.pid"));
    EXPECT_EQ(watchdog_count(pid), 1u);
    release_server(pid);
    EXPECT_EQ(watchdog_count(pid), 0u);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.running());
}

TEST(WatchdogTest, AnUnwritablePidFileIsLoggedAndTheWatchdogStartsAnyway) {
    brivo::testing::TempDir dir;
    NamedChild server("llama-server");
    const auto pid = static_cast<std::uint32_t>(server.pid());
    Logged log;
    // The parent folder does not exist, so the pid file cannot be written.
    const fs::path pid_file = dir / "missing-folder" / "llama-server.pid";
    ASSERT_TRUE(bind_server(pid, pid_file));
    EXPECT_EQ(watchdog_count(pid), 1u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, LogLevel::Warn);
    EXPECT_TRUE(log.lines[0].second.starts_with(
        fmt::format("file PID di llama-server non scritto ({}): ", pid_file.string())))
        << log.lines[0].second;
    // Ends the watchdog while the server still exists, so that none is left guarding a pid that
    // could be reused.
    release_server(pid);
}

TEST(WatchdogTest, TheWatchdogRunsTheScriptUnderItsName) {
    EXPECT_EQ(WATCHDOG_SCRIPT.size(), 81u);
    brivo::testing::TempDir dir;
    NamedChild server("llama-server");
    const auto pid = static_cast<std::uint32_t>(server.pid());
    ASSERT_TRUE(bind_server(pid, dir / "llama-server.pid"));
    // The shell's $0 is the name: find the watchdog among the processes by its
    // arguments. The child may not have replaced its image yet: it is looked for
    // until it has.
    const std::string expected = std::string("/bin/sh\0-c\0", 11) + std::string(WATCHDOG_SCRIPT) + '\0' +
                                 std::string(WATCHDOG_NAME) + '\0' + std::to_string(pid) + '\0';
    // In /proc each argument in cmdline ends with a NUL byte. The explicit length 11 keeps the two
    // inside the literal: 7 characters and a NUL for /bin/sh, then 2 and a NUL for -c.
    const auto running_the_script = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            // Entries that are not processes have no such file; the stream then yields an empty
            // text, which never matches.
            std::ifstream cmdline(entry.path() / "cmdline");
            const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
            if (text == expected) return true;
        }
        return false;
    };
    EXPECT_TRUE(brivo::testing::eventually(running_the_script));
    release_server(pid);
}

}  // namespace
}  // namespace brivo::desktop
