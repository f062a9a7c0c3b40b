// The PDF engine's reader processes of this test process, as the kernel sees
// them: found by parent and name in /proc, killed from outside as the memory
// killer would, their peak memory and processor time read; and the scenarios
// that run in a process of their own, so that the readers they start see
// their settings.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivo::testing {

struct ChildProcess {
    pid_t pid = 0;
    char state = '?';  // 'Z' for one that ended and was not waited for
    std::string name;
};

// The children of this process; only those named `name` when it is given.
inline std::vector<ChildProcess> child_processes(const std::string& name = {}) {
    std::vector<ChildProcess> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
        char state = '?';
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &parent) != 2 || parent != ::getpid()) continue;
        ChildProcess child{static_cast<pid_t>(std::stoi(text.substr(0, open))), state,
                           text.substr(open + 1, close - open - 1)};
        if (name.empty() || child.name == name) found.push_back(std::move(child));
    }
    return found;
}

// The kernel keeps 15 bytes of a process's name: "brivo-pdf-worker" reads so.
inline std::vector<ChildProcess> pdf_reader_children() { return child_processes("brivo-pdf-worke"); }

// Sends every running reader of this process `signal` (SIGKILL: as the memory
// killer does) and waits until each has ended (a child nobody has waited for
// yet); the number signalled.
inline std::size_t kill_pdf_readers(int signal = SIGKILL) {
    auto readers = pdf_reader_children();
    std::erase_if(readers, [](const ChildProcess& reader) { return reader.state == 'Z'; });
    for (const auto& reader : readers) ::kill(reader.pid, signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool all_ended = true;
        for (const auto& now : pdf_reader_children()) all_ended = all_ended && now.state == 'Z';
        if (all_ended || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return readers.size();
}

// The most memory any reader of this process held at once, in bytes (the
// kernel's VmHWM of each).
inline std::uint64_t pdf_readers_peak_memory() {
    std::uint64_t most = 0;
    for (const auto& reader : pdf_reader_children()) {
        std::ifstream status("/proc/" + std::to_string(reader.pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) most = std::max<std::uint64_t>(most, std::stoull(line.substr(6)) * 1024);
        }
    }
    return most;
}

// The processor time this process's readers have spent so far: those still
// there (the kernel's utime and stime of each) and those that ended and were
// waited for (this process's cutime and cstime, which count no other child
// while only readers are started).
inline std::chrono::nanoseconds pdf_readers_cpu() {
    // The fields after "pid (name) ": state is the 1st, utime the 12th.
    auto ticks_after_name = [](const std::string& stat_path, int first, int count) {
        std::ifstream stat(stat_path);
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0LL;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long sum = 0;
        for (int k = 1; k < first + count && fields >> field; ++k) {
            if (k >= first) sum += std::stoll(field);
        }
        return sum;
    };
    long long ticks = ticks_after_name("/proc/self/stat", 14, 2);
    for (const auto& reader : pdf_reader_children()) {
        ticks += ticks_after_name("/proc/" + std::to_string(reader.pid) + "/stat", 12, 2);
    }
    return std::chrono::nanoseconds(ticks * 1'000'000'000LL / ::sysconf(_SC_CLK_TCK));
}

// For the checks inside a child process: says what went wrong on stderr.
inline bool holds(bool condition, const std::string& what) {
    if (!condition) std::fprintf(stderr, "%s\n", what.c_str());
    return condition;
}

// Runs `scenario` in a child process, where the limits and settings it puts in
// the environment are read when its first reader starts. A scenario keeps its
// folders inside itself, so that they are gone before that process ends.
inline void in_a_process_of_its_own(bool (*scenario)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(scenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace brivo::testing
