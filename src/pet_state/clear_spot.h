// Keeping the pet's windows out of each other's way. The preview opens beside the
// pet, and so do the ask card and the bubble: each looks for the spot nearest its
// usual one that meets none of the others. Everything here is in pixels (doubled
// points), as the pet's frame is.
#pragma once

#include "desktop/records.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brivo::pet {

// Room left between two of the pet's windows: 8 points.
inline constexpr std::int32_t kClearMargin = 16;
// The preview is a decorated window: its title bar lies outside the page it is
// asked for, above it, and the window system may report either the frame's corner
// or the page's. This much is counted above and below the page for it.
inline constexpr std::int32_t kTitleAllowance = 64;

// True when the two rects share some area (touching edges do not).
bool rects_meet(const desktop::Rect& a, const desktop::Rect& b);
// `rect` grown by `dx` on the left and right and by `dy` above and below.
desktop::Rect grown(const desktop::Rect& rect, std::int32_t dx, std::int32_t dy);
// The room a preview page at `page` takes: its title bar and the margin included.
desktop::Rect preview_room_of(const desktop::Rect& page);

// Where `wanted` (its place and size) can go inside `area` meeting none of
// `keep_clear`: the top-left corner nearest to its own. The rects to keep clear
// come most important first; when no spot clears them all, the last ones are given
// up one by one. None when not even the first can be cleared, or the window does
// not fit in the area.
std::optional<desktop::Point> clear_spot(const desktop::Rect& wanted, const desktop::Rect& area,
                                         std::span<const desktop::Rect> keep_clear);

// The pet's unclipped stage as a rect.
desktop::Rect pet_rect(const PetFrame& frame);

// The window `label` as the window system has it, in pixels; none when it does not
// exist or cannot be read.
std::optional<desktop::Rect> window_rect_pixels(const PetApp& app, std::string_view label);

// The room the open preview window takes, its decorations and the margin included;
// none without a preview window.
std::optional<desktop::Rect> preview_room(const PetApp& app);

}  // namespace brivo::pet
