// What the pet costs while it lives on the screen: the program (a probe build;
// build it without sanitizers, which inflate every figure) is started under the
// benchmark's own Xvfb and openbox once per state and measured for a while in it.
//
//   standing  do-not-disturb: the pet walks to the right end of the floor and sits;
//             idle sleep off, never night
//   walking   random words that make nearly every decision a long trot; the pointer
//             keeps moving, far from the pet
//   asleep    quiet hours around now, no input
//
// From /proc it prints, per state, the share of a core of the whole program
// (WebKit's processes included), of its main thread, of the pet engine's thread
// "brivo-pet" and of the display link's thread "brivo-frames", and the wake-ups a
// minute of both threads. Goals for the program's own threads: "brivo-pet" at most
// 2 % of a core walking and 0.2 % standing or asleep, at most 30 wake-ups a minute
// asleep; no display-link ticks outside moves.
//
// Usage: bench_pet_cost [--seconds N] [--states standing,walking,asleep]
// The program is the build tree's brivo, or BRIVO_E2E_PROGRAM.
#include "pet_cost_proc.h"
#include "support/display.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace brivo::e2e;
using namespace brivo::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "HH:MM" of the local time `minutes` from now.
std::string local_time_in(int minutes) {
    const std::time_t t = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&t, &local);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return text;
}

struct Options {
    std::chrono::seconds measured{60};
    std::vector<std::string> states{"standing", "walking", "asleep"};
};

// One program start, in a throwaway home of its own.
class Run {
public:
    Session session{{.openbox = true}};
    std::vector<std::string> env{"BRIVO_LOG=debug", "LANGUAGE=en"};

    void write_data(const std::string& name, const std::string& text) { write_text(session.brivo_data() / name, text); }
    void start() {
        brivo_ = &session.launch({.env = env, .probe = true});
        probe_.emplace(session.probe_socket(), 120s);  // answers once set-up is over
    }
    pid_t pid() const { return brivo_->pid(); }
    std::string log_text() const { return read_text(session.brivo_data() / "logs" / "brivo.log"); }

    bool wait_logged(const std::string& text, std::chrono::seconds limit) {
        for (const auto deadline = BenchClock::now() + limit; BenchClock::now() < deadline;
             std::this_thread::sleep_for(250ms)) {
            if (log_text().find(text) != std::string::npos) return true;
        }
        return false;
    }
    void move_pointer(int x, int y) {
        session.run({.args = {"mousemove", std::to_string(x), std::to_string(y)}, .program = "xdotool"}, 10s);
    }

    // Measures for `seconds`, calling `during` about every second.
    Shares measure(std::chrono::seconds seconds, const std::function<void()>& during = {}) {
        const Sample first = take_sample(pid());
        const auto start = BenchClock::now();
        while (BenchClock::now() - start < seconds) {
            if (during) during();
            std::this_thread::sleep_for(1s);
        }
        Shares shares = compare(first, take_sample(pid()));
        shares.pss_kb = tree_pss_kb(pid());
        return shares;
    }

private:
    Process* brivo_ = nullptr;
    std::optional<ProbeClient> probe_;
};

constexpr const char* kNeverNight = R"("night_start": "00:00", "night_end": "00:00", "sleep_idle_minutes": 0)";

std::optional<Shares> standing(const Options& options) {
    Run run;
    run.write_data("state.json", R"({"vitals": {"mood": 60, "energy": 70}, "dnd": true})");
    run.write_data("config.json", fmt::format(R"({{"pet": {{{}}}}})", kNeverNight));
    run.start();
    // Do-not-disturb walks it to the right end of the floor, where it sits.
    const bool there = run.wait_logged("anim Sit ", 90s);
    if (!there) {
        fmt::print(stderr, "standing: the pet never reached the right end of the floor\n");
        return std::nullopt;
    }
    std::this_thread::sleep_for(5s);  // sat down; the page settled
    return run.measure(options.measured);
}

// Every word at 0.401 of its range: with full vitals and no places to visit, the
// weighted choice lands on a trot of over a thousand stage units without a pause
// half-way, and the direction follows the larger free side, so the pet trots
// back and forth with a short rest after each leg.
std::optional<Shares> walking(const Options& options) {
    Run run;
    const fs::path words = run.session.root() / "walking-words.txt";
    write_text(words, std::to_string(static_cast<std::uint64_t>(std::ldexp(0.401, 64))) + "\n");
    run.env.push_back("BRIVO_TEST_PET_RANDOM=" + words.string());
    run.write_data("state.json", R"({"vitals": {"mood": 100, "energy": 100}})");
    run.write_data("config.json",
                   fmt::format(R"({{"pet": {{{}, "tricks": false, "climb_windows": false, "hide_edges": false}}}})",
                               kNeverNight));
    run.start();
    if (!run.wait_logged("ketta: Walk {", 60s)) {
        fmt::print(stderr, "walking: the pet never walked\n");
        return std::nullopt;
    }
    int nudges = 0;
    return run.measure(options.measured, [&] {
        if (++nudges % 5 == 0) run.move_pointer(5 + (nudges / 5) % 2, 5);  // the user stays present
    });
}

std::optional<Shares> asleep(const Options& options) {
    Run run;
    run.write_data("config.json", fmt::format(R"({{"pet": {{"night_start": "{}", "night_end": "{}"}}}})",
                                              local_time_in(-60), local_time_in(60)));
    run.start();
    if (!run.wait_logged("ketta: si addormenta", 90s)) {
        fmt::print(stderr, "asleep: the pet never fell asleep\n");
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);  // the sleep animation started
    return run.measure(options.measured);
}

std::string percent(double share) { return fmt::format("{:6.2f} %", share * 100); }

void print_row(const std::string& state, const Shares& s) {
    fmt::print("{:<9} {:>9} {:>9} {:>10} {:>13} {:>10} {:>13} {:>8}\n", state, percent(s.program),
               percent(s.main_thread), percent(s.pet_thread), percent(s.frames_thread),
               fmt::format("{:.0f}", s.pet_wakeups_per_minute), fmt::format("{:.0f}", s.frames_wakeups_per_minute),
               fmt::format("{:.0f}", static_cast<double>(s.pss_kb) / 1024));
    std::string processes;
    for (const ProcessShare& p : s.processes) processes += fmt::format("  {} {}", p.name, percent(p.share));
    fmt::print("          {}\n", processes);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.measured = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--states" && i + 1 < argc) {
            options.states.clear();
            std::stringstream list(argv[++i]);
            for (std::string state; std::getline(list, state, ',');) options.states.push_back(state);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        fmt::print(stderr, "usage: {} [--seconds N] [--states standing,walking,asleep]\n", argv[0]);
        return 2;
    }
    become_subreaper();
    fmt::print("program: {}\n", program_under_test());
    if (program_has_sanitizers(program_under_test())) {
        fmt::print("warning: this program is built with sanitizers; its figures are inflated\n");
    }
    fmt::print("{} s per state; share of one core; wake-ups a minute\n\n", options->measured.count());
    fmt::print("{:<9} {:>9} {:>9} {:>10} {:>13} {:>10} {:>13} {:>8}\n", "state", "program", "main", "brivo-pet",
               "brivo-frames", "pet wake", "frames wake", "PSS MB");
    std::vector<std::pair<std::string, Shares>> rows;
    for (const std::string& state : options->states) {
        std::optional<Shares> shares;
        if (state == "standing") {
            shares = standing(*options);
        } else if (state == "walking") {
            shares = walking(*options);
        } else if (state == "asleep") {
            shares = asleep(*options);
        } else {
            fmt::print(stderr, "unknown state {}\n", state);
            continue;
        }
        if (!shares) continue;
        print_row(state, *shares);
        std::fflush(stdout);
        rows.emplace_back(state, *shares);
    }

    fmt::print("\ngoals: brivo-pet at most 2 % walking, 0.2 % standing or asleep; at most 30 wake-ups a minute\n"
               "asleep; no display-link ticks outside moves\n");
    for (const auto& [state, s] : rows) {
        const bool walking_state = state == "walking";
        const double pet_limit = walking_state ? 0.02 : 0.002;
        fmt::print("  {:<9} brivo-pet {} (goal {}): {}", state, percent(s.pet_thread), percent(pet_limit),
                   s.pet_thread <= pet_limit ? "met" : "missed");
        if (state == "asleep") {
            fmt::print("; wake-ups {:.0f} (goal 30): {}", s.pet_wakeups_per_minute,
                       s.pet_wakeups_per_minute <= 30 ? "met" : "missed");
        }
        if (!walking_state) {
            fmt::print("; display-link ticks {}: {}", s.frames_ticks, s.frames_ticks == 0 ? "met" : "missed");
        } else {
            fmt::print("; moving {:.0f} % of the time", s.moving_share * 100);
        }
        fmt::print("\n");
    }
    end_shared_display();
    kill_stray_children({});
    return 0;
}
