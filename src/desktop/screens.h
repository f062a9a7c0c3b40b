// Choices over a list of screens, shared by the Linux platform and the fake.
#pragma once

#include "desktop/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brivo::desktop {

// The index of the screen whose frame is nearest to the point (squared distance
// from the point to the frame, 0 inside it; a frame 0 wide or high counts as 1;
// the earlier screen wins a tie); none for an empty list.
std::optional<std::size_t> nearest_screen_index(std::span<const Screen> screens, std::int32_t x, std::int32_t y);
// Its work area.
std::optional<Rect> nearest_work_area(std::span<const Screen> screens, std::int32_t x, std::int32_t y);

// The work area of the first screen whose frame starts at 0, 0, else of the first.
std::optional<Rect> primary_work_area_of(std::span<const Screen> screens);

std::vector<Rect> work_areas_of(std::span<const Screen> screens);

}  // namespace brivo::desktop
