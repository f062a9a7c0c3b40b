// A clock that keeps running while the computer sleeps, for timers counted in
// whole seconds (the break reminder's stretch, the focus timer's phases).
//
// The monotonic clock stops during a sleep and the wall clock does not, so the
// reading is the larger of the two elapsed times since a base taken once; a wall
// clock set back before its base counts the monotonic time alone.
#pragma once

#include "pet_state/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace brivo::pet {

struct ClockBase {
    Clock::time_point monotonic;
    SystemTime wall;
};

inline ClockBase clock_base_now(Clock& clock) { return ClockBase{clock.now(), clock.wall_now()}; }

// Whole seconds since `base` (see above).
inline std::uint64_t seconds_since(Clock& clock, const ClockBase& base) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto mono = clock.now() - base.monotonic;
    const std::uint64_t mono_s =
        mono.count() > 0 ? static_cast<std::uint64_t>(duration_cast<seconds>(mono).count()) : 0;
    const auto wall = clock.wall_now() - base.wall;
    if (wall.count() < 0) return mono_s;
    return std::max(mono_s, static_cast<std::uint64_t>(duration_cast<seconds>(wall).count()));
}

}  // namespace brivo::pet
