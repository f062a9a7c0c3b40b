/*
 * Looks for a place where a window covers none of a list of rects, and builds the rects such a
 * list holds. The search tries a fixed set of corners, and is repeated with a shorter list while
 * nothing is free, so the order of the rects decides which are given up. Edges are summed in 64
 * bits and narrowed to 32 only when a rect is built. Nothing here moves a window.
 */
#include "pet_state/clear_spot.h"

#include "pet_state/internal/numbers.h"
#include "pet_state/pet_shell.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace brivo::pet {
namespace {

std::int64_t right_of(const desktop::Rect& r) { return std::int64_t{r.x} + r.width; }
std::int64_t bottom_of(const desktop::Rect& r) { return std::int64_t{r.y} + r.height; }

// Candidate corners: the wanted one, the area's edges and every rect's edges on
// either side. A free spot, if there is one, can be slid until it rests against
// an edge of each kind, so one of these combinations finds it.
std::optional<desktop::Point> nearest_free(const desktop::Rect& wanted, const desktop::Rect& area,
                                           std::span<const desktop::Rect> keep_clear) {
    // Signed 64-bit copies, because the sizes are unsigned: `r.x - w` in 32 bits would wrap
    // whenever the window is wider than the rect's x.
    const std::int64_t w = wanted.width, h = wanted.height;
    std::vector<std::int64_t> xs{wanted.x, area.x, right_of(area) - w};
    std::vector<std::int64_t> ys{wanted.y, area.y, bottom_of(area) - h};
    for (const auto& r : keep_clear) {
        xs.insert(xs.end(), {right_of(r), r.x - w});
        ys.insert(ys.end(), {bottom_of(r), r.y - h});
    }
    std::optional<desktop::Point> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t y : ys) {
        if (y < area.y || y + h > bottom_of(area)) continue;
        for (const std::int64_t x : xs) {
            if (x < area.x || x + w > right_of(area)) continue;
            const desktop::Rect spot{saturate_i32(x), saturate_i32(y), wanted.width, wanted.height};
            if (std::ranges::any_of(keep_clear, [&](const desktop::Rect& r) { return rects_meet(spot, r); })) continue;
            const std::int64_t dx = x - wanted.x, dy = y - wanted.y;
            const std::int64_t distance = dx * dx + dy * dy;
            // Strictly less, so the earlier candidate wins a tie: with x 400 and width 200 wanted
            // and a rect from 350 to 650 in the way, 650 and 150 are both 250 off, and 650, listed
            // first, is kept.
            if (distance < best_distance) {
                best_distance = distance;
                best = desktop::Point{spot.x, spot.y};
            }
        }
    }
    return best;
}

}  // namespace

bool rects_meet(const desktop::Rect& a, const desktop::Rect& b) {
    return a.x < right_of(b) && b.x < right_of(a) && a.y < bottom_of(b) && b.y < bottom_of(a);
}

desktop::Rect grown(const desktop::Rect& rect, std::int32_t dx, std::int32_t dy) {
    // Negative amounts shrink the rect, and its size stops at 0: width 10 with `dx` -8 gives -6,
    // then 0.
    const std::int64_t width = std::max<std::int64_t>(std::int64_t{rect.width} + 2 * std::int64_t{dx}, 0);
    const std::int64_t height = std::max<std::int64_t>(std::int64_t{rect.height} + 2 * std::int64_t{dy}, 0);
    return {saturate_i32(std::int64_t{rect.x} - dx), saturate_i32(std::int64_t{rect.y} - dy),
            static_cast<std::uint32_t>(std::min<std::int64_t>(width, UINT32_MAX)),
            static_cast<std::uint32_t>(std::min<std::int64_t>(height, UINT32_MAX))};
}

desktop::Rect preview_room_of(const desktop::Rect& page) {
    // A page at 100, 100 of 800 by 600 becomes 84, 20 of 832 by 760.
    return grown(page, kClearMargin, kClearMargin + kTitleAllowance);
}

std::optional<desktop::Point> clear_spot(const desktop::Rect& wanted, const desktop::Rect& area,
                                         std::span<const desktop::Rect> keep_clear) {
    for (std::size_t kept = keep_clear.size(); kept > 0; --kept) {
        if (auto spot = nearest_free(wanted, area, keep_clear.first(kept))) return spot;
    }
    return std::nullopt;
}

// The frame's width is signed: a zero or negative one becomes 1, since the cast would turn -1 into
// a huge width.
desktop::Rect pet_rect(const PetFrame& frame) { return {frame.x, frame.y, static_cast<std::uint32_t>(std::max(frame.width, 1)), frame.height}; }

std::optional<desktop::Rect> window_rect_pixels(const PetApp& app, std::string_view label) {
    if (!app.shell->window_exists(label)) return std::nullopt;
    const auto position = window_position_pixels(app, label);
    const auto size = window_size_pixels(app, label);
    if (!position || !size) return std::nullopt;
    return desktop::Rect{position->first, position->second, size->width, size->height};
}

std::optional<desktop::Rect> preview_room(const PetApp& app) {
    const auto page = window_rect_pixels(app, kPreviewWindow);
    if (!page) return std::nullopt;
    return preview_room_of(*page);
}

}  // namespace brivo::pet
