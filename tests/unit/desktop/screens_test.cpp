/*
 * Checks the geometry that picks a screen from a list: the nearest one to a point, the primary
 * one, and the work areas in order. The lists are built by hand, so no display is needed, and each
 * work area carries a tag that identifies its screen in the result. The debug text of rectangles
 * and graphics information is checked at the end.
 */
#include "desktop/screens.h"

#include <gtest/gtest.h>

namespace brivo::desktop {
namespace {

Screen screen(Rect frame, std::int32_t tag) {
    // The work area carries a tag so a test can tell which screen was chosen.
    return {frame, Rect{tag, tag, 1, 1}};
}

TEST(ScreensTest, NearestScreenByDistanceToTheFrame) {
    const std::vector<Screen> screens = {screen({0, 0, 100, 100}, 1), screen({201, 0, 100, 100}, 2),
                                         screen({400, 0, 0, 0}, 3)};
    struct Case {
        std::int32_t x, y;
        std::int32_t expected_tag;
        const char* why;
    };
    // Distances run to a frame's last pixel, x + width - 1. At x = 150 the first frame ends at 99
    // and the second starts at 201, 51 each way, and the earlier one wins; at 151 it is 52 against
    // 50. A width of 0 counts as 1, so the third frame covers x = 400.
    const Case cases[] = {
        {50, 50, 1, "inside the first frame"},
        {250, 99, 2, "inside the second frame"},
        {150, 50, 1, "51 from both: the earlier screen wins"},
        {151, 50, 2, "50 from the second, 52 from the first"},
        {400, 0, 3, "on a frame 0 wide, which counts as 1 wide"},
        {402, 0, 3, "2 right of the zero-size frame"},
        {-1000, -1000, 1, "far up left"},
    };
    for (const Case& c : cases) {
        auto area = nearest_work_area(screens, c.x, c.y);
        ASSERT_TRUE(area) << c.why;
        EXPECT_EQ(area->x, c.expected_tag) << c.why;
    }
}

TEST(ScreensTest, NoScreensGiveNothing) {
    EXPECT_EQ(nearest_work_area({}, 0, 0), std::nullopt);
    EXPECT_EQ(primary_work_area_of({}), std::nullopt);
    EXPECT_TRUE(work_areas_of({}).empty());
}

TEST(ScreensTest, PrimaryWorkAreaIsTheScreenAtTheOriginElseTheFirst) {
    const std::vector<Screen> with_origin = {screen({-3840, 0, 3840, 2160}, 1), screen({0, 0, 3840, 2160}, 2)};
    // The screen at the origin is second in the list, so simply taking the first would give 1.
    EXPECT_EQ(primary_work_area_of(with_origin)->x, 2);
    // Each frame misses the origin in one coordinate only, x = 10 or y = 5; both must be 0 to
    // match.
    const std::vector<Screen> without = {screen({10, 0, 100, 100}, 1), screen({0, 5, 100, 100}, 2)};
    EXPECT_EQ(primary_work_area_of(without)->x, 1);
}

TEST(ScreensTest, WorkAreasKeepTheScreensOrder) {
    // The tags fall while the frames go left to right, so sorting the areas by position would
    // show.
    const std::vector<Screen> screens = {screen({0, 0, 10, 10}, 7), screen({10, 0, 10, 10}, 3)};
    const auto areas = work_areas_of(screens);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].x, 7);
    EXPECT_EQ(areas[1].x, 3);
}

TEST(ScreensTest, DebugFormsForTheLog) {
    EXPECT_EQ(debug_text(Rect{1, -2, 3, 4}), "Rect { x: 1, y: -2, width: 3, height: 4 }");
    EXPECT_EQ(fmt::format("{}", Rect{0, 0, 10, 20}), "Rect { x: 0, y: 0, width: 10, height: 20 }");
    EXPECT_EQ(debug_text(std::optional<GpuInfo>()), "None");
    EXPECT_EQ(debug_text(std::optional<GpuInfo>(GpuInfo{"Apple M2", 11453246122ull, true})),
              "Some(GpuInfo { name: \"Apple M2\", vram: 11453246122, unified: true })");
}

}  // namespace
}  // namespace brivo::desktop
