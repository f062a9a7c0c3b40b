/*
 * Picks a screen from the list the caller passes in and keeps no state. The nearest one is found
 * by clamping the point into each frame and comparing squared distances; the work area is read
 * afterwards, so panels change the returned rectangle but not which screen is chosen.
 */
#include "desktop/screens.h"

#include <algorithm>

namespace brivo::desktop {
namespace {

// The point clamped into [start, start + max(length, 1) - 1].
std::int64_t clamp_into(std::int64_t p, std::int32_t start, std::uint32_t length) {
    // Computed in 64 bits because start plus length can pass the 32-bit range. Start 100 with
    // length 50 gives 149; length 0 gives 100, where without the max it would fall before the
    // start.
    const std::int64_t last = static_cast<std::int64_t>(start) + std::max<std::uint32_t>(length, 1) - 1;
    if (p < start) return start;
    return std::min(p, last);
}

}  // namespace

std::optional<std::size_t> nearest_screen_index(std::span<const Screen> screens, std::int32_t x, std::int32_t y) {
    std::optional<std::size_t> best;
    std::int64_t best_distance = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Rect& f = screens[i].frame;
        // For a frame at x 0, 1920 wide, a point at x 2000 clamps to 1919, so dx is 81; a
        // coordinate inside the frame gives 0.
        const std::int64_t dx = x - clamp_into(x, f.x, f.width);
        const std::int64_t dy = y - clamp_into(y, f.y, f.height);
        const std::int64_t distance = dx * dx + dy * dy;
        // The test on best lets the first screen in, since best_distance starts at 0 and no
        // distance is below that.
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<Rect> nearest_work_area(std::span<const Screen> screens, std::int32_t x, std::int32_t y) {
    auto index = nearest_screen_index(screens, x, y);
    if (!index) return std::nullopt;
    return screens[*index].work_area;
}

std::optional<Rect> primary_work_area_of(std::span<const Screen> screens) {
    if (screens.empty()) return std::nullopt;
    auto at_origin = std::find_if(screens.begin(), screens.end(),
                                  [](const Screen& s) { return s.frame.x == 0 && s.frame.y == 0; });
    return at_origin != screens.end() ? at_origin->work_area : screens.front().work_area;
}

std::vector<Rect> work_areas_of(std::span<const Screen> screens) {
    std::vector<Rect> areas;
    areas.reserve(screens.size());
    for (const Screen& s : screens) areas.push_back(s.work_area);
    return areas;
}

}  // namespace brivo::desktop
