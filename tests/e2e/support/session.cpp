#include "support/session.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>

namespace brivo::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void make_private_folder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

std::string Finished::describe() const {
    return fmt::format("{}; standard error: {}", status ? status->describe() : std::string("still running"), err);
}

std::string program_under_test() {
    if (const char* program = std::getenv("BRIVO_E2E_PROGRAM")) return program;
    return BRIVO_E2E_DEFAULT_PROGRAM;
}

void place_program(const fs::path& from, const fs::path& to) {
    std::error_code linked;
    fs::remove(to, linked);
    fs::create_hard_link(from, to, linked);
    if (linked) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

Session::Session(const SessionOptions& options) : display_(shared_display({.openbox = options.openbox})) {
    std::string pattern = (fs::temp_directory_path() / "brivo-e2e-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const fs::path& folder : {home(), data_home(), config_home(), cache_home(), runtime_dir(), tmp_dir()})
        make_private_folder(folder);
    fs::create_directories(root_ / "output");
    // The pet's random words for every program a test starts: a fresh pet (mood 60,
    // energy 70) tries no place and holds idle decision after decision, so it stays
    // where the test expects it. A test may name other words.
    std::ofstream(root_ / "pet-standing-words.txt") << "18446744073709551615 0 12912720851596685312 13835058055282163712\n";
}

Session::~Session() {
    for (auto& process : processes_) process.stop(2s);
    if (::testing::Test::HasFailure()) {
        for (auto& process : processes_) {
            std::cerr << fmt::format("---- pid {} standard output:\n{}\n---- pid {} standard error:\n{}\n",
                                     process.pid(), process.stdout_text(), process.pid(),
                                     process.stderr_text());
        }
    }
    processes_.clear();
    kill_stray_children(display_.pids());
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::vector<std::string> Session::environment(const std::vector<std::string>& changes) const {
    std::map<std::string, std::string> env;
    // Nothing of the test runner's own desktop session leaks in: only these. TZ is the
    // zone of the tests' hour (support/zone_at_hour.h), so the program's dates are the test's.
    for (const char* inherited : {"PATH", "TZ"})
        if (const char* value = std::getenv(inherited)) env[inherited] = value;
    // An Italian desktop, as most users have: GTK takes its locale from these, with a
    // decimal comma in LC_NUMERIC. The interface's language comes from LANGUAGE
    // before them: English, unless a test names another or the settings do.
    env["LANG"] = "it_IT.UTF-8";
    env["LC_ALL"] = "it_IT.UTF-8";
    env["LANGUAGE"] = "en";
    env["HOME"] = home().string();
    env["XDG_DATA_HOME"] = data_home().string();
    env["XDG_CONFIG_HOME"] = config_home().string();
    env["XDG_CACHE_HOME"] = cache_home().string();
    env["XDG_RUNTIME_DIR"] = runtime_dir().string();
    env["TMPDIR"] = tmp_dir().string();
    env["DISPLAY"] = display_.name();
    env["DBUS_SESSION_BUS_ADDRESS"] = display_.bus_address();
    env["GDK_BACKEND"] = "x11";
    env["NO_AT_BRIDGE"] = "1";
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    env["UBSAN_OPTIONS"] = "print_stacktrace=1";
    env["BRIVO_TEST_PET_RANDOM"] = (root_ / "pet-standing-words.txt").string();
    // Only the tests of the start-up task want it (remove the variable to run it).
    env["BRIVO_TEST_NO_STARTUP_TASK"] = "1";
    for (const auto& change : changes) {
        auto equals = change.find('=');
        if (equals == std::string::npos) {
            env.erase(change);
        } else {
            env[change.substr(0, equals)] = change.substr(equals + 1);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : env) result.push_back(name + "=" + value);
    return result;
}

Process& Session::launch(const LaunchOptions& options) {
    std::vector<std::string> changes = options.env;
    if (options.probe) changes.insert(changes.begin(), "BRIVO_TEST_PROBE=" + probe_socket().string());
    int n = ++launched_;
    processes_.push_back(Process::launch({
        .program = options.program.empty() ? program_under_test() : options.program,
        .args = options.args,
        .env = environment(changes),
        .stdout_path = root_ / "output" / fmt::format("{}.stdout", n),
        .stderr_path = root_ / "output" / fmt::format("{}.stderr", n),
    }));
    return processes_.back();
}

Finished Session::run(const LaunchOptions& options, Duration timeout) {
    Process& process = launch(options);
    Finished finished;
    finished.status = process.wait_exit(timeout);
    if (!finished.status) process.stop();
    finished.out = process.stdout_text();
    finished.err = process.stderr_text();
    return finished;
}

}  // namespace brivo::e2e
