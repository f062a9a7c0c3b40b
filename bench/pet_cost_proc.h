// The pet cost benchmark's readings of /proc: the CPU time of a program and of
// every process it started (WebKit's web and network processes), and the run
// time and sleeps of the program's named threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brivo::bench {

struct ThreadReading {
    std::uint64_t run_ns = 0;    // time on a CPU (schedstat)
    std::uint64_t sleeps = 0;    // voluntary context switches: each one a wake-up later
};

struct Sample {
    std::chrono::steady_clock::time_point at;
    std::map<pid_t, std::uint64_t> process_ticks;  // the program and its descendants: user + system
    std::map<pid_t, std::string> process_names;
    ThreadReading main_thread;
    ThreadReading pet_thread;     // "brivo-pet"
    ThreadReading frames_thread;  // "brivo-frames"
    // Every thread of every process, by thread id: its process, name and reading.
    struct AnyThread {
        pid_t process = 0;
        std::string name;
        ThreadReading reading;
    };
    std::map<pid_t, AnyThread> threads;
};

// Reads the program `root` and its descendants now.
Sample take_sample(pid_t root);

struct ProcessShare {
    pid_t pid = 0;
    std::string name;
    double share = 0;
};

// One thread's share of a core and its wake-ups a second.
struct ThreadShare {
    pid_t process = 0;
    std::string process_name;
    std::string name;
    double share = 0;
    double wakeups_per_second = 0;
};

// Shares of one core between two samples of the same program.
struct Shares {
    std::vector<ProcessShare> processes;  // the program first, then what it started
    std::vector<ThreadShare> threads;     // every thread that ran, the busiest first
    std::uint64_t pss_kb = 0;             // proportional memory of the whole tree, at the end
    std::uint64_t rss_kb = 0;             // resident memory of each process, summed, at the end
    double program = 0;  // the program and every process it started
    double main_thread = 0;
    double pet_thread = 0;
    double frames_thread = 0;
    double pet_wakeups_per_minute = 0;
    double frames_wakeups_per_minute = 0;
    std::uint64_t frames_ticks = 0;  // the display link's ticks between the samples
    double moving_share = 0;         // those ticks against a 60 Hz link ticking throughout
};

Shares compare(const Sample& first, const Sample& last);

// The proportional set size of the program and its descendants, in KiB.
std::uint64_t tree_pss_kb(pid_t root);

// The resident set sizes of the program and its descendants, summed (shared pages
// counted in each), in KiB.
std::uint64_t tree_rss_kb(pid_t root);

// Whether `program` is linked with AddressSanitizer (its figures are then inflated).
bool program_has_sanitizers(const std::string& program);

}  // namespace brivo::bench
