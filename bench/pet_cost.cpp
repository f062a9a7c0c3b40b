// What the pet costs while it lives on the screen: the program (a probe build;
// build it without sanitizers, which inflate every figure) is started under the
// benchmark's own Xvfb and openbox, in a throwaway home, once per state, and
// measured for a while in it.
//
//   hidden    a full-screen program in front: the pet window is unmapped
//   standing  do-not-disturb: the pet walks to the right end of the floor and sits;
//             idle sleep off, never night
//   asleep    quiet hours around now, no input
//   walking   held to walking from one end of the floor to the other and back (the
//             test builds' BRIVO_TEST_PET_WALK); the pointer keeps moving, far from
//             the pet
//   chat-open    standing, the chat bar opened as a double click on the pet opens
//                it (the pet listens); it closes itself after two idle minutes, so
//                keep --seconds well under 100
//   chat-hidden  the same, the bar's window then hidden (unmapped, kept)
//
// From /proc it prints, per state, the share of a core of the whole program
// (WebKit's processes included) and of each of its processes, of its main thread,
// of the pet engine's thread "brivo-pet" and of the display link's thread
// "brivo-frames", the wake-ups a minute of both threads, the proportional memory
// (PSS) and the resident memory summed over its processes (RSS) of the whole
// program, and its share of a core against the hidden state's of the same run.
// Then the standing state again with BRIVO_RENDERING=accelerated, for comparison,
// and the PSS after minutes of standing with its growth since minute 2.
//
// Goals on a machine without a graphics card: standing at most 4 % of a core,
// asleep at most 3 % and never above standing, walking at most 25 %, hidden at
// most 0.5 %; PSS at most 220 MB, growing less than 10 %. For the program's own
// threads: "brivo-pet" at most 2 % of a core walking and 0.2 % standing or asleep,
// at most 30 wake-ups a minute asleep and 120 standing; no display-link ticks
// outside moves.
//
// Usage: bench_pet_cost [--seconds N]
//                       [--states hidden,standing,asleep,walking,chat-open,chat-hidden]
//                       [--memory-minutes N (0: none)] [--no-accelerated] [--threads]
//                       [--runs N]
// --threads also lists every thread above 0.1 % of a core, with its wake-ups;
// --runs measures the states N times over and judges the medians.
// The program is the build tree's brivo, or BRIVO_E2E_PROGRAM.
#include "pet_cost_proc.h"
#include "support/display.h"
#include "support/local_time.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"
#include "support/wait.h"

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
#include <map>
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
    int runs = 1;          // the states measured this many times over; medians judged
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
    ProbeClient& probe() { return *probe_; }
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
        shares.rss_kb = tree_rss_kb(pid());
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

std::optional<Shares> walking(const Options& options) {
    Run run;
    run.env.push_back("BRIVO_TEST_PET_WALK=1");
    run.write_data("state.json", R"({"vitals": {"mood": 100, "energy": 100}})");
    run.write_data("config.json",
                   fmt::format(R"({{"pet": {{{}, "tricks": false, "climb_windows": false, "hide_edges": false}}}})",
                               kNeverNight));
    run.start();
    if (!run.wait_logged("ketta: cammina da un capo all'altro del pavimento", 180s)) {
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

bool chat_visible(ProbeClient& probe) {
    for (const auto& listed : probe.request({{"op", "windows"}}).value) {
        if (listed.value("label", "") == "chat") return listed.value("visible", false);
    }
    return false;
}

// The chat bar over a standing pet, shown or, `hidden`, unmapped again.
std::optional<Shares> chat(const Options& options, bool hidden) {
    Run run;
    if (!start_standing(run)) return std::nullopt;
    ProbeClient& probe = run.probe();
    if (!probe.invoke("kessa", "kessa_input", {{"kind", "double_click"}}).ok ||
        !eventually([&] { return chat_visible(probe); }, 60s, 250ms) ||
        !probe.wait_until("chat", "return document.readyState === 'complete'")) {
        fmt::print(stderr, "chat: the bar never opened\n");
        return std::nullopt;
    }
    if (hidden && (!probe.request({{"op", "hide"}, {"window", "chat"}}).ok ||
                   !eventually([&] { return !chat_visible(probe); }, 30s, 250ms))) {
        fmt::print(stderr, "chat: the bar was never hidden\n");
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);  // the page settled
    return run.measure(options.measured);
}

// The load average of the last minute, as /proc/loadavg gives it.
std::string load_average() {
    std::string first;
    std::ifstream("/proc/loadavg") >> first;
    return first.empty() ? "unknown" : first;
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
    fmt::print("{:<11} {:>9} {:>9} {:>10} {:>13} {:>10} {:>13} {:>8} {:>8}\n", state, percent(s.program),
               percent(s.main_thread), percent(s.pet_thread), percent(s.frames_thread),
               fmt::format("{:.0f}", s.pet_wakeups_per_minute), fmt::format("{:.0f}", s.frames_wakeups_per_minute),
               fmt::format("{:.0f}", static_cast<double>(s.pss_kb) / 1024),
               fmt::format("{:.0f}", static_cast<double>(s.rss_kb) / 1024));
    std::string processes;
    for (const ProcessShare& p : s.processes) processes += fmt::format("  {} {}", p.name, percent(p.share));
    if (!processes.empty()) fmt::print("          {}\n", processes);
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
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

struct Goal {
    const char* state;
    double whole;          // share of a core of the whole program
    double pet_thread;     // of "brivo-pet"
    double pet_wakeups;    // "brivo-pet" wake-ups a minute; negative: no goal
};
constexpr Goal kGoals[] = {{"hidden", 0.005, 0.002, -1},
                           {"standing", 0.04, 0.002, 120},
                           {"asleep", 0.03, 0.002, 30},
                           {"walking", 0.25, 0.02, -1}};
constexpr std::uint64_t kPssGoalKb = 220 * 1024;

const Goal* goal_of(const std::string& state) {
    for (const Goal& goal : kGoals) {
        if (state == goal.state) return &goal;
    }
    return nullptr;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each figure's median over the runs (the processes and threads are left out).
Shares medians(const std::vector<Shares>& runs) {
    const auto of = [&](auto field) {
        std::vector<double> values;
        for (const Shares& s : runs) values.push_back(static_cast<double>(field(s)));
        return median(values);
    };
    Shares m;
    m.program = of([](const Shares& s) { return s.program; });
    m.main_thread = of([](const Shares& s) { return s.main_thread; });
    m.pet_thread = of([](const Shares& s) { return s.pet_thread; });
    m.frames_thread = of([](const Shares& s) { return s.frames_thread; });
    m.pet_wakeups_per_minute = of([](const Shares& s) { return s.pet_wakeups_per_minute; });
    m.frames_wakeups_per_minute = of([](const Shares& s) { return s.frames_wakeups_per_minute; });
    m.pss_kb = static_cast<std::uint64_t>(of([](const Shares& s) { return s.pss_kb; }));
    m.rss_kb = static_cast<std::uint64_t>(of([](const Shares& s) { return s.rss_kb; }));
    m.frames_ticks = static_cast<std::uint64_t>(of([](const Shares& s) { return s.frames_ticks; }));
    m.moving_share = of([](const Shares& s) { return s.moving_share; });
    return m;
}

std::optional<Shares> measure_state(const std::string& state, const Options& options) {
    if (state == "hidden") return hidden(options);
    if (state == "standing") return standing(options);
    if (state == "walking") return walking(options);
    if (state == "asleep") return asleep(options);
    if (state == "chat-open") return chat(options, false);
    if (state == "chat-hidden") return chat(options, true);
    fmt::print(stderr, "unknown state {}\n", state);
    return std::nullopt;
}

void print_header() {
    fmt::print("{:<11} {:>9} {:>9} {:>10} {:>13} {:>10} {:>13} {:>8} {:>8}\n", "state", "program", "main", "brivo-pet",
               "brivo-frames", "pet wake", "frames wake", "PSS MB", "RSS MB");
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        fmt::print(stderr,
                   "usage: {} [--seconds N] [--states hidden,standing,asleep,walking,chat-open,chat-hidden] "
                   "[--memory-minutes N] [--no-accelerated] [--threads] [--runs N]\n",
                   argv[0]);
        return 2;
    }
    become_subreaper();
    fmt::print("program: {}\n", program_under_test());
    if (program_has_sanitizers(program_under_test())) {
        fmt::print("warning: this program is built with sanitizers; its figures are inflated\n");
    }
    fmt::print("{} s per state, {} run(s); shares of one core; wake-ups a minute\n", options->measured.count(),
               options->runs);
    // Each run's figures by state, in the order measured.
    std::vector<std::pair<std::string, std::vector<Shares>>> by_state;
    for (const std::string& state : options->states) by_state.emplace_back(state, std::vector<Shares>{});
    std::vector<std::map<std::string, double>> programs_by_run;
    for (int run = 1; run <= options->runs; ++run) {
        fmt::print("\nrun {} (load {})\n", run, load_average());
        print_header();
        std::map<std::string, double> programs;
        for (auto& [state, runs] : by_state) {
            const std::optional<Shares> shares = measure_state(state, *options);
            if (!shares) continue;
            print_row(state, *shares);
            if (options->threads) print_threads(*shares);
            std::fflush(stdout);
            runs.push_back(*shares);
            programs[state] = shares->program;
        }
        programs_by_run.push_back(std::move(programs));
    }
    std::optional<Shares> accelerated;
    if (options->accelerated) {
        accelerated = standing(*options, {"BRIVO_RENDERING=accelerated"});
        if (accelerated) {
            print_row("standing, BRIVO_RENDERING=accelerated", *accelerated);
            if (options->threads) print_threads(*accelerated);
        }
    }

    std::map<std::string, Shares> judged;
    for (const auto& [state, runs] : by_state) {
        if (!runs.empty()) judged[state] = medians(runs);
    }
    if (options->runs > 1) {
        fmt::print("\nmedians of {} runs\n", options->runs);
        print_header();
        for (const auto& [state, runs] : by_state) {
            if (!runs.empty()) print_row(state, judged[state]);
        }
    }
    const Shares* hidden_row = judged.contains("hidden") ? &judged["hidden"] : nullptr;
    fmt::print("\ngoals (a machine without a graphics card{}):\n", options->runs > 1 ? ", medians" : "");
    for (const auto& [state, runs] : by_state) {
        const Goal* goal = goal_of(state);
        if (goal == nullptr || runs.empty()) continue;
        const Shares& s = judged[state];
        fmt::print("  {:<9} program {} (goal {}): {}", state, percent(s.program), percent(goal->whole),
                   verdict(s.program <= goal->whole));
        if (hidden_row != nullptr && hidden_row->program > 0) {
            fmt::print("; {:.1f} × hidden", s.program / hidden_row->program);
        }
        fmt::print("; brivo-pet {} (goal {}): {}", percent(s.pet_thread), percent(goal->pet_thread),
                   verdict(s.pet_thread <= goal->pet_thread));
        if (goal->pet_wakeups >= 0) {
            fmt::print("; wake-ups {:.0f} (goal {:.0f}): {}", s.pet_wakeups_per_minute, goal->pet_wakeups,
                       verdict(s.pet_wakeups_per_minute <= goal->pet_wakeups));
        }
        if (state == "walking") {
            fmt::print("; display link ticking {:.0f} % of the time", s.moving_share * 100);
        } else {
            fmt::print("; display-link ticks {} (goal 0): {}", s.frames_ticks, verdict(s.frames_ticks == 0));
        }
        fmt::print("; PSS {:.0f} MB (goal {}): {}\n", static_cast<double>(s.pss_kb) / 1024, kPssGoalKb / 1024,
                   verdict(s.pss_kb <= kPssGoalKb));
    }
    int compared = 0, asleep_cheaper = 0;
    for (const auto& programs : programs_by_run) {
        if (!programs.contains("asleep") || !programs.contains("standing")) continue;
        ++compared;
        asleep_cheaper += programs.at("asleep") <= programs.at("standing");
    }
    if (compared > 0) {
        fmt::print("  asleep at most standing in {} of {} runs (goal: every run): {}\n", asleep_cheaper, compared,
                   verdict(asleep_cheaper == compared));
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
            fmt::print("  PSS at minute {} {:.0f} MB (goal {}): {}; growth since minute 2 {:.1f} % (goal < 10 %): {}\n",
                       options->memory_minutes, static_cast<double>(memory->last_kb) / 1024, kPssGoalKb / 1024,
                       verdict(memory->last_kb <= kPssGoalKb), growth * 100, verdict(growth < 0.10));
        }
    }
    end_shared_display();
    kill_stray_children({});
    return 0;
}
