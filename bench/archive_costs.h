// What the archive benchmark's statements cost: the wall clock and the calling
// thread's CPU clock (on a loaded machine the wall time grows with the load, the
// CPU time much less).
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace brivo::bench {

struct Cost {
    double wall_ms = 0;
    double cpu_ms = 0;
};

inline double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

inline double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

inline double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One run of `work`.
template <typename Work>
Cost cost_of(Work&& work) {
    using Millis = std::chrono::duration<double, std::milli>;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    work();
    return {Millis(std::chrono::steady_clock::now() - start).count(), thread_cpu_ms() - cpu_start};
}

// Runs `work` `repeats` times; the median wall and CPU times.
template <typename Work>
Cost median_cost(int repeats, Work&& work) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < repeats; ++i) {
        const Cost cost = cost_of(work);
        wall.push_back(cost.wall_ms);
        cpu.push_back(cost.cpu_ms);
    }
    return {median(std::move(wall)), median(std::move(cpu))};
}

}  // namespace brivo::bench
