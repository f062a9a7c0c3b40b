// What the pet costs while it lives on the screen: the program (a probe build;
// build it without sanitizers, which inflate every figure) is started under the
// benchmark's own Xvfb and openbox, in a throwaway home, once per state, and
// measured for a while in it.
//
//   hidden    a full-screen program in front: the pet window is unmapped
//   standing  do-not-disturb: the pet walks to the right end of the floor and sits;
//             idle sleep off, never night
//   asleep    quiet hours around now, no input
//   walking   random words that make nearly every decision a long trot; the pointer
//             keeps moving, far from the pet
//
// From /proc it prints, per state, the share of a core of the whole program
// (WebKit's processes included) and of each of its processes, of its main thread,
// of the pet engine's thread "brivo-pet" and of the display link's thread
// "brivo-frames", the wake-ups a minute of both threads, the proportional memory
// (PSS) of the whole program, and its share of a core against the hidden state's
// of the same run. Then the standing state again with BRIVO_RENDERING=accelerated,
// for comparison, and the PSS after minutes of standing with its growth since
// minute 2.
//
// Goals on a machine without a graphics card: standing at most 5 % of a core,
// asleep at most 3 %, walking at most 25 %, hidden at most 0.5 %; PSS at most
// 250 MB, growing less than 10 %. For the program's own threads: "brivo-pet" at
// most 2 % of a core walking and 0.2 % standing or asleep, at most 30 wake-ups a
// minute asleep; no display-link ticks outside moves.
//
// Usage: bench_pet_cost [--seconds N] [--states hidden,standing,asleep,walking]
//                       [--memory-minutes N (0: none)] [--no-accelerated] [--threads]
// --threads also lists every thread above 0.1 % of a core, with its wake-ups.
// The program is the build tree's brivo, or BRIVO_E2E_PROGRAM.
#include "pet_cost_proc.h"
#include "support/display.h"
#include "support/local_time.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

struct Options {
    std::chrono::seconds measured{60};
    std::vector<std::string> states{"hidden", "standing", "asleep", "walking"};
    int memory_minutes = 10;
    bool accelerated = true;
    bool threads = false;  // also every thread above 0.1 % of a core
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

// Starts a standing pet; nullopt when it never got there.
bool start_standing(Run& run) {
    run.write_data("state.json", R"({"vitals": {"mood": 60, "energy": 70}, "dnd": true})");
    run.write_data("config.json", fmt::format(R"({{"pet": {{{}}}}})", kNeverNight));
    run.start();
    // Do-not-disturb walks it to the right end of the floor, where it sits.
    const bool there = run.wait_logged("anim Sit ", 90s);
    if (!there) {
        fmt::print(stderr, "standing: the pet never reached the right end of the floor\n");
        return false;
    }
    std::this_thread::sleep_for(5s);  // sat down; the page settled
    return true;
}

std::optional<Shares> standing(const Options& options, const std::vector<std::string>& env = {}) {
    Run run;
    run.env.insert(run.env.end(), env.begin(), env.end());
    if (!start_standing(run)) return std::nullopt;
    return run.measure(options.measured);
}

// The PSS of a standing pet at minute 2 and at the last minute, from its start.
struct MemoryFigures {
    std::uint64_t minute2_kb = 0;
    std::uint64_t last_kb = 0;
};

std::optional<MemoryFigures> standing_memory(int minutes) {
    Run run;
    const auto started = BenchClock::now();
    if (!start_standing(run)) return std::nullopt;
    MemoryFigures figures;
    for (int minute = 2; minute <= minutes; ++minute) {
        std::this_thread::sleep_until(started + std::chrono::minutes(minute));
        const std::uint64_t pss = tree_pss_kb(run.pid());
        if (minute == 2) figures.minute2_kb = pss;
        figures.last_kb = pss;
        fmt::print("  minute {:>2}: {:.0f} MB\n", minute, static_cast<double>(pss) / 1024);
        std::fflush(stdout);
    }
    return figures;
}

// A window of another program made full screen hides the pet.
std::optional<Shares> hidden(const Options& options) {
    Run run;
    run.write_data("config.json", fmt::format(R"({{"pet": {{{}}}}})", kNeverNight));
    Process& window = run.session.launch(
        {.args = {"100", "100", "800", "600", "--undecorated"}, .program = BRIVO_DESKTOP_WINDOW_HELPER});
    if (!window.wait_for_line(60s)) {
        fmt::print(stderr, "hidden: the other program's window never showed\n");
        return std::nullopt;
    }
    run.start();
    if (!run.wait_logged("ketta in (", 60s)) {
        fmt::print(stderr, "hidden: the pet was never placed\n");
        return std::nullopt;
    }
    window.signal(SIGUSR1);
    if (!run.wait_logged("app a schermo intero: ketta nascosta", 30s)) {
        fmt::print(stderr, "hidden: the pet never hid\n");
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);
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
    if (!run.wait_logged("ketta: Walk {", 180s)) {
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

void print_threads(const Shares& s) {
    for (const ThreadShare& t : s.threads) {
        if (t.share < 0.001) break;
        fmt::print("            {:<18} {:<18} {} {:>7.1f} wake-ups/s\n", t.process_name, t.name, percent(t.share),
                   t.wakeups_per_second);
    }
}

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
        } else if (arg == "--memory-minutes" && i + 1 < argc) {
            options.memory_minutes = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--no-accelerated") {
            options.accelerated = false;
        } else if (arg == "--threads") {
            options.threads = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

struct Goal {
    const char* state;
    double whole;      // share of a core of the whole program
    double pet_thread;  // of "brivo-pet"
};
constexpr Goal kGoals[] = {
    {"hidden", 0.005, 0.002}, {"standing", 0.05, 0.002}, {"asleep", 0.03, 0.002}, {"walking", 0.25, 0.02}};

const Goal* goal_of(const std::string& state) {
    for (const Goal& goal : kGoals) {
        if (state == goal.state) return &goal;
    }
    return nullptr;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        fmt::print(stderr,
                   "usage: {} [--seconds N] [--states hidden,standing,asleep,walking] [--memory-minutes N] "
                   "[--no-accelerated] [--threads]\n",
                   argv[0]);
        return 2;
    }
    become_subreaper();
    fmt::print("program: {}\n", program_under_test());
    if (program_has_sanitizers(program_under_test())) {
        fmt::print("warning: this program is built with sanitizers; its figures are inflated\n");
    }
    fmt::print("{} s per state; shares of one core; wake-ups a minute\n\n", options->measured.count());
    fmt::print("{:<9} {:>9} {:>9} {:>10} {:>13} {:>10} {:>13} {:>8}\n", "state", "program", "main", "brivo-pet",
               "brivo-frames", "pet wake", "frames wake", "PSS MB");
    std::vector<std::pair<std::string, Shares>> rows;
    for (const std::string& state : options->states) {
        std::optional<Shares> shares;
        if (state == "hidden") {
            shares = hidden(*options);
        } else if (state == "standing") {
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
        if (options->threads) print_threads(*shares);
        std::fflush(stdout);
        rows.emplace_back(state, *shares);
    }
    std::optional<Shares> accelerated;
    if (options->accelerated) {
        accelerated = standing(*options, {"BRIVO_RENDERING=accelerated"});
        if (accelerated) {
            print_row("standing, BRIVO_RENDERING=accelerated", *accelerated);
            if (options->threads) print_threads(*accelerated);
        }
    }

    const Shares* hidden_row = nullptr;
    for (const auto& [state, s] : rows) {
        if (state == "hidden") hidden_row = &s;
    }
    fmt::print("\ngoals (a machine without a graphics card):\n");
    for (const auto& [state, s] : rows) {
        const Goal* goal = goal_of(state);
        if (goal == nullptr) continue;
        fmt::print("  {:<9} program {} (goal {}): {}", state, percent(s.program), percent(goal->whole),
                   verdict(s.program <= goal->whole));
        if (hidden_row != nullptr && hidden_row->program > 0) {
            fmt::print("; {:.1f} × hidden", s.program / hidden_row->program);
        }
        fmt::print("; brivo-pet {} (goal {}): {}", percent(s.pet_thread), percent(goal->pet_thread),
                   verdict(s.pet_thread <= goal->pet_thread));
        if (state == "asleep") {
            fmt::print("; wake-ups {:.0f} (goal 30): {}", s.pet_wakeups_per_minute,
                       verdict(s.pet_wakeups_per_minute <= 30));
        }
        if (state == "walking") {
            fmt::print("; display link ticking {:.0f} % of the time", s.moving_share * 100);
        } else {
            fmt::print("; display-link ticks {} (goal 0): {}", s.frames_ticks, verdict(s.frames_ticks == 0));
        }
        fmt::print("; PSS {:.0f} MB (goal 250): {}\n", static_cast<double>(s.pss_kb) / 1024,
                   verdict(s.pss_kb <= 250 * 1024));
    }
    if (accelerated && hidden_row != nullptr) {
        fmt::print("  standing with BRIVO_RENDERING=accelerated: {} ({:.1f} × hidden)\n", percent(accelerated->program),
                   hidden_row->program > 0 ? accelerated->program / hidden_row->program : 0.0);
    }

    if (options->memory_minutes >= 2) {
        fmt::print("\nPSS while standing for {} minutes:\n", options->memory_minutes);
        std::fflush(stdout);
        if (const auto memory = standing_memory(options->memory_minutes)) {
            const double growth = memory->minute2_kb > 0 ? (static_cast<double>(memory->last_kb) -
                                                             static_cast<double>(memory->minute2_kb)) /
                                                               static_cast<double>(memory->minute2_kb)
                                                         : 0.0;
            fmt::print("  PSS at minute {} {:.0f} MB (goal 250): {}; growth since minute 2 {:.1f} % (goal < 10 %): {}\n",
                       options->memory_minutes, static_cast<double>(memory->last_kb) / 1024,
                       verdict(memory->last_kb <= 250 * 1024), growth * 100, verdict(growth < 0.10));
        }
    }
    end_shared_display();
    kill_stray_children({});
    return 0;
}
