// The watched folder's two costs that grow with the folder:
//  - one listing of a folder of 20,000 entries (10,000 PDFs, half of them with an
//    upper-case extension, and 10,000 other files), against `find DIR -maxdepth 1
//    -type f -iname '*.pdf' -printf '%s %T@\n'` on the same folder in the same run.
//    Goal: at most 1.5 times find's time;
//  - queueing arrivals: 20,000 new paths against 2,000 in an empty queue. Goal: about
//    10 times (linear); a queue that looked each path up in a list would be near 100.
//
// Each figure is the median of its rounds, after one warm-up round.
//
// The queue is timed on the thread's CPU clock: a run of 20 ms is preempted on a busy
// machine where one of 0.5 ms is not, so wall time grows with the load, not the
// queue. Only `update_notices` is timed: the queues are made before and freed after
// the timer (freeing 20,000 paths costs more than queueing them). Both sizes touch
// the same memory in a sample: ten queues, each fed its own tenth of the 20,000 paths,
// against one queue fed them all, so the ratio shows the queue's growth and not the
// caches'. The same is done with a plain vector and hash set as the floor.
//
// Usage: bench_watch [rounds] (default 15).
#include "notices/notices.h"
#include "notices/watched_folder.h"
#include "pet_state/clock.h"
#include "pet_state/pet_app.h"
#include "watcher/watcher.h"

#include <fmt/core.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace brivo;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

constexpr int kEntries = 20000;

double median_seconds(int rounds, const std::function<void()>& work) {
    work();  // warm-up: the folder's metadata in the cache, the code paged in
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = BenchClock::now();
        work();
        times.push_back(std::chrono::duration<double>(BenchClock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median CPU time of `fill` on one of `slices` containers, each made by `make`
// before the timer and fed its own slice of `paths`; the containers are freed after it.
template <typename Container>
double median_fill_seconds(int rounds, const std::vector<fs::path>& paths, std::size_t slices,
                           const std::function<std::unique_ptr<Container>()>& make,
                           const std::function<void(Container&, const std::vector<fs::path>&)>& fill) {
    const std::size_t per_slice = paths.size() / slices;
    std::vector<std::vector<fs::path>> parts;
    for (std::size_t i = 0; i < slices; ++i) {
        const auto from = paths.begin() + static_cast<std::ptrdiff_t>(i * per_slice);
        parts.emplace_back(from, from + static_cast<std::ptrdiff_t>(per_slice));
    }
    std::vector<double> times;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
        std::vector<std::unique_ptr<Container>> containers;
        for (std::size_t i = 0; i < slices; ++i) containers.push_back(make());
        const double start = thread_cpu_seconds();
        for (std::size_t i = 0; i < slices; ++i) fill(*containers[i], parts[i]);
        const double spent = thread_cpu_seconds() - start;
        if (round > 0) times.push_back(spent / static_cast<double>(slices));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void make_folder(const fs::path& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < kEntries; ++i) {
        std::string name;
        if (i % 2 == 1) {
            name = fmt::format("note {:05}.txt", i);
        } else {
            name = fmt::format("fattura {:05}.{}", i, i % 4 == 0 ? "pdf" : "PDF");
        }
        std::ofstream(folder / name) << "%PDF-1.7 " << i;
    }
}

std::size_t run_find(const fs::path& folder) {
    const std::string command =
        fmt::format("find '{}' -maxdepth 1 -type f -iname '*.pdf' -printf '%s %T@\\n'", folder.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    std::size_t lines = 0;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) lines += std::count(buffer, buffer + read, '\n');
    ::pclose(pipe);
    return lines;
}

std::vector<fs::path> arrival_paths(const fs::path& folder, int count) {
    std::vector<fs::path> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) paths.push_back(folder / fmt::format("scansione {:06}.pdf", i));
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path root = fs::temp_directory_path() / fmt::format("brivo-bench-watch-{}", ::getpid());
    const fs::path folder = root / "Scaricati";
    make_folder(folder);

    // One listing against find.
    std::size_t listed = 0;
    const double scan = median_seconds(rounds, [&] {
        auto files = watcher::scan_watched_folder(folder, {"pdf"});
        listed = files ? files->size() : 0;
    });
    std::size_t found = 0;
    const double find = median_seconds(rounds, [&] { found = run_find(folder); });
    fmt::print("listing of {} entries: scan_watched_folder {:.2f} ms ({} PDFs), find {:.2f} ms ({} PDFs)\n",
               kEntries, scan * 1e3, listed, find * 1e3, found);
    fmt::print("  ratio {:.2f} (goal: at most 1.5)\n", scan / find);

    // Queueing arrivals.
    pet::PetApp pet;
    pet.clock = pet::make_system_clock();
    const auto paths = arrival_paths(folder, 20000);
    const std::function<std::unique_ptr<notices::Notices>()> make_notices = [] {
        return std::make_unique<notices::Notices>();
    };
    const std::function<void(notices::Notices&, const std::vector<fs::path>&)> queue =
        [&pet](notices::Notices& notices, const std::vector<fs::path>& slice) {
            notices::update_notices(pet, notices, slice);
            if (notices.arrivals.paths.size() != slice.size()) std::abort();
        };
    const double few = median_fill_seconds(rounds, paths, 10, make_notices, queue);
    const double many = median_fill_seconds(rounds, paths, 1, make_notices, queue);
    fmt::print("update_notices (CPU time): 2,000 new paths {:.3f} ms, 20,000 new paths {:.3f} ms\n", few * 1e3,
               many * 1e3);
    fmt::print("  ratio {:.1f} (goal: about 10, linear)\n", many / few);
    // The floor of the same growth on this machine: copying the paths and hashing
    // their texts with plain containers.
    struct Plain {
        std::vector<fs::path> copy;
        std::unordered_set<std::string> keys;
    };
    const std::function<std::unique_ptr<Plain>()> make_plain = [] { return std::make_unique<Plain>(); };
    const std::function<void(Plain&, const std::vector<fs::path>&)> plain = [](Plain& plain,
                                                                                 const std::vector<fs::path>& slice) {
        for (const fs::path& path : slice) {
            if (plain.keys.insert(path.native()).second) plain.copy.push_back(path);
        }
        if (plain.copy.size() != slice.size()) std::abort();
    };
    const double plain_few = median_fill_seconds(rounds, paths, 10, make_plain, plain);
    const double plain_many = median_fill_seconds(rounds, paths, 1, make_plain, plain);
    fmt::print("  plain vector and hash set: {:.3f} ms and {:.3f} ms, ratio {:.1f}\n", plain_few * 1e3,
               plain_many * 1e3, plain_many / plain_few);
    // Above 1 only by what the queue adds to the growth of memory-bound work.
    fmt::print("  the queue's growth over the plain containers' growth: {:.2f} (linear: about 1)\n",
               (many / few) / (plain_many / plain_few));

    fs::remove_all(root);
    return listed == found && listed == kEntries / 2 ? 0 : 1;
}
