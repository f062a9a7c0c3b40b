// One end-to-end test's world: a throwaway HOME with its XDG folders, a private
// runtime folder (mode 0700) and temporary folder, the shared display, and the
// programs the test launches in it. Everything the session started is ended, and
// its folders removed, when it goes; when the test failed, what the programs
// printed is shown first.
//
// Looking inside the running program: test builds answer JSON requests on the
// Unix socket named by BRIVO_TEST_PROBE. Launch with `probe = true` and talk to
// probe_socket(); the probe's client belongs beside this file (probe_client.*).
#pragma once

#include "support/display.h"
#include "support/process.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::e2e {

struct SessionOptions {
    bool openbox = false;
};

struct LaunchOptions {
    std::vector<std::string> args{};
    // "NAME=value" adds or replaces a variable; "NAME" alone removes it.
    std::vector<std::string> env{};
    std::string program{};  // empty: the brivo under test
    bool probe = false;     // sets BRIVO_TEST_PROBE to probe_socket()
};

// A program run to its end: how it ended (nullopt when it still ran at the time
// limit; it was then ended) and what it printed.
struct Finished {
    std::optional<ExitStatus> status;
    std::string out;
    std::string err;
    bool clean() const { return status && status->clean(); }
    // How it ended and its standard error, for a failure's message.
    std::string describe() const;
};

// The program under test: the brivo of the same build tree, or BRIVO_E2E_PROGRAM when set.
std::string program_under_test();

// Puts a program at `to` as a hard link where the file system allows, else as a copy:
// the sanitizer build's program is hundreds of megabytes, and every test that gives
// Brivo a folder of its own would otherwise copy it.
void place_program(const std::filesystem::path& from, const std::filesystem::path& to);

class Session {
public:
    explicit Session(const SessionOptions& options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_home() const { return home() / ".local" / "share"; }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
    std::filesystem::path tmp_dir() const { return root_ / "tmp"; }
    // The program's data folder in normal mode.
    std::filesystem::path brivo_data() const { return data_home() / "brivo"; }
    std::filesystem::path probe_socket() const { return runtime_dir() / "probe.sock"; }
    const Display& display() const { return display_; }

    // The environment a launched program gets, with `changes` applied.
    std::vector<std::string> environment(const std::vector<std::string>& changes = {}) const;
    // Starts a program; the session keeps it and ends it at the latest when it goes.
    Process& launch(const LaunchOptions& options = {});
    // Starts a program (a tool such as xdotool) and waits for its end, at most `timeout`.
    Finished run(const LaunchOptions& options, Duration timeout = std::chrono::seconds(60));

private:
    Display& display_;
    std::filesystem::path root_;
    std::deque<Process> processes_;
    int launched_ = 0;
};

}  // namespace brivo::e2e
