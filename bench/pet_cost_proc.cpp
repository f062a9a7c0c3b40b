/*
 * Turns the kernel's running counters in /proc into shares of one core. take_sample finds the
 * descendants of a process through tree_of and stores their raw counters with a time stamp;
 * compare subtracts an earlier sample from a later one and divides by the time between them. A
 * caller therefore takes a sample, lets the program run, takes another of the same root and passes
 * them in that order. The memory totals walk the process tree afresh on their own, and compare
 * leaves those fields of Shares at zero. Nothing is kept between calls, and a process that ends
 * during a walk reads as empty instead of raising an error.
 */
#include "pet_cost_proc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace brivo::bench {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which is what happens when a process exits
// between being listed and being read.
std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The fields of a /proc stat line after the command name, which may hold spaces.
std::vector<std::string> stat_fields(const fs::path& path) {
    const std::string line = first_line(path);
    // The last ')' ends the name even when the name holds one itself: "7 (a) b) S 1" must split
    // before "S".
    const auto close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;  // fields[0] is the state (field 3 of the line)
}

// The index is the field's number in the stat line minus 3: 1 is the parent pid (field 4), 11 and
// 12 are user and system time (fields 14 and 15).
std::uint64_t number(const std::vector<std::string>& fields, std::size_t index) {
    return index < fields.size() ? std::strtoull(fields[index].c_str(), nullptr, 10) : 0;
}

ThreadReading read_thread(const fs::path& task) {
    ThreadReading reading;
    std::istringstream schedstat(first_line(task / "schedstat"));
    schedstat >> reading.run_ns;
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        // The match has to be at position 0, or the "nonvoluntary_ctxt_switches:" line would count
        // as well.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            reading.sleeps = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return reading;
}

// Reads each process's parent once, then grows the set from root until a pass adds nothing. The
// root is in the result even if it has already exited.
std::set<pid_t> tree_of(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = stat_fields(entry.path() / "stat");
        // A process that has just vanished yields no fields; without the check it would be
        // recorded as a child of pid 0.
        if (fields.size() > 1) parents[std::atoi(name.c_str())] = static_cast<pid_t>(number(fields, 1));
    }
    std::set<pid_t> tree{root};
    // One pass is not enough, because pids are visited in ascending order and a child can have a
    // lower pid than its parent. With root 100, 120 a child of 100 and 50 a child of 120, the
    // first pass adds 120, the second 50, and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (tree.contains(parent) && tree.insert(pid).second) grew = true;
        }
    }
    return tree;
}

// A counter that went down, as when an id was reused, gives 0; the unsigned subtraction would
// otherwise wrap to a huge rate.
double per_second(std::uint64_t before, std::uint64_t after, double seconds) {
    return after >= before && seconds > 0 ? static_cast<double>(after - before) / seconds : 0;
}

}  // namespace

Sample take_sample(pid_t root) {
    Sample sample;
    sample.at = std::chrono::steady_clock::now();
    for (const pid_t pid : tree_of(root)) {
        const auto fields = stat_fields(fs::path("/proc") / std::to_string(pid) / "stat");
        if (fields.size() > 12) {
            sample.process_ticks[pid] = number(fields, 11) + number(fields, 12);
            sample.process_names[pid] = first_line(fs::path("/proc") / std::to_string(pid) / "comm");
        }
        std::error_code error;
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
            const pid_t tid = std::atoi(task.path().filename().c_str());
            sample.threads[tid] = {pid, first_line(task.path() / "comm"), read_thread(task.path())};
        }
    }
    const fs::path tasks = fs::path("/proc") / std::to_string(root) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const std::string name = first_line(task.path() / "comm");
        // The main thread's id equals the pid, so it is recognised by id before names are
        // compared. Only root's own threads are searched here, not those of its descendants.
        if (task.path().filename() == std::to_string(root)) {
            sample.main_thread = read_thread(task.path());
        } else if (name == "brivo-pet") {
            sample.pet_thread = read_thread(task.path());
        } else if (name == "brivo-frames") {
            sample.frames_thread = read_thread(task.path());
        }
    }
    return sample;
}

Shares compare(const Sample& first, const Sample& last) {
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    Shares shares;
    std::uint64_t ticks = 0;
    for (const auto& [pid, now] : last.process_ticks) {
        const auto before = first.process_ticks.find(pid);
        // A process that started after the first sample counts from zero; one that ended before
        // the last sample is left out. At 100 ticks a second, 150 ticks used over 3 seconds are a
        // share of 0.5.
        const std::uint64_t then = before == first.process_ticks.end() ? 0 : before->second;
        const std::uint64_t used = now >= then ? now - then : 0;
        ticks += used;
        const auto name = last.process_names.find(pid);
        shares.processes.push_back({pid, name == last.process_names.end() ? std::string() : name->second,
                                    seconds > 0 ? static_cast<double>(used) / ticks_per_second / seconds : 0});
    }
    for (const auto& [tid, now] : last.threads) {
        const auto before = first.threads.find(tid);
        const ThreadReading then = before == first.threads.end() ? ThreadReading{} : before->second.reading;
        // Nanoseconds run per second of wall time, so dividing by 1e9 gives cores: 250,000,000 a
        // second is 0.25.
        const double share = per_second(then.run_ns, now.reading.run_ns, seconds) / 1e9;
        if (share <= 0) continue;
        const auto process_name = last.process_names.find(now.process);
        shares.threads.push_back({now.process,
                                  process_name == last.process_names.end() ? std::string() : process_name->second,
                                  now.name, share, per_second(then.sleeps, now.reading.sleeps, seconds)});
    }
    std::sort(shares.threads.begin(), shares.threads.end(),
              [](const ThreadShare& a, const ThreadShare& b) { return a.share > b.share; });
    shares.program = seconds > 0 ? static_cast<double>(ticks) / ticks_per_second / seconds : 0;
    shares.main_thread = per_second(first.main_thread.run_ns, last.main_thread.run_ns, seconds) / 1e9;
    shares.pet_thread = per_second(first.pet_thread.run_ns, last.pet_thread.run_ns, seconds) / 1e9;
    shares.frames_thread = per_second(first.frames_thread.run_ns, last.frames_thread.run_ns, seconds) / 1e9;
    shares.pet_wakeups_per_minute = per_second(first.pet_thread.sleeps, last.pet_thread.sleeps, seconds) * 60;
    shares.frames_wakeups_per_minute = per_second(first.frames_thread.sleeps, last.frames_thread.sleeps, seconds) * 60;
    shares.frames_ticks =
        last.frames_thread.sleeps >= first.frames_thread.sleeps ? last.frames_thread.sleeps - first.frames_thread.sleeps : 0;
    // 300 ticks in 10 seconds, against the 600 of a steady 60 Hz, give 0.5.
    shares.moving_share = seconds > 0 ? static_cast<double>(shares.frames_ticks) / (60.0 * seconds) : 0;
    return shares;
}

namespace {

// One smaps_rollup field ("Pss:", "Rss:") summed over the program and its
// descendants, in KiB.
std::uint64_t tree_rollup_kb(pid_t root, const std::string& field) {
    std::uint64_t total = 0;
    for (const pid_t pid : tree_of(root)) {
        std::ifstream rollup(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            // The colon belongs to the prefix, which keeps "Pss:" from also adding lines such as
            // "Pss_Anon:".
            if (line.rfind(field, 0) == 0) total += std::strtoull(line.c_str() + field.size(), nullptr, 10);
        }
    }
    return total;
}

}  // namespace

std::uint64_t tree_pss_kb(pid_t root) { return tree_rollup_kb(root, "Pss:"); }

std::uint64_t tree_rss_kb(pid_t root) { return tree_rollup_kb(root, "Rss:"); }

bool program_has_sanitizers(const std::string& program) {
    const std::string command = "ldd '" + program + "' 2>/dev/null | grep -q libasan";
    // The status is that of grep, the last command of the pipe: 0 only if a libasan line was
    // found. When ldd fails there is nothing to match and the answer is false.
    return std::system(command.c_str()) == 0;
}

}  // namespace brivo::bench
