/*
 * Checks the conversions between points, device pixels and doubled points, the integer unit in
 * which one point counts as 2. Points are multiplied by 2 and device pixels by 2 divided by the
 * screen's scale, then rounded to 32 bits. The rounding rule is tested first because the integer
 * results of the other conversions rest on it.
 */
#include "desktop/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivo::desktop {
namespace {

constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

// Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Values out of range
// stop at the nearest limit, and NaN, which has no nearest limit, becomes 0.
TEST(CoordinatesTest, RoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0.5, 1},         {-0.5, -1},       {2.5, 3},          {-2.5, -3},  {1.49, 1},
        {-1.49, -1},      {1e12, I32_MAX},  {-1e12, I32_MIN},  {std::nan(""), 0},
        {INFINITY, I32_MAX}, {-INFINITY, I32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(round_to_i32(c.value), c.expected) << c.value;
}

TEST(CoordinatesTest, CursorPointsBecomeDoubledPoints) {
    // 100.25 doubles to 200.5, a half, which rounds up to 201.
    EXPECT_EQ(points_to_doubled(100.25), 201);
    EXPECT_EQ(points_to_doubled(50.75), 102);
    EXPECT_EQ(points_to_doubled(-0.25), -1);
    EXPECT_EQ(points_to_doubled(0.0), 0);
    // The same through device pixels: at scale 2 a device pixel is one doubled point.
    EXPECT_EQ(device_to_doubled(200.5, 2.0), 201);
    EXPECT_EQ(device_to_doubled(101.5, 1.0), 203);
}

TEST(CoordinatesTest, ScreensKeepTheirPointSizeWhateverTheScale) {
    // A 1440-point-wide screen is 2880 wide: 2880 pixels at scale 2, 1440 at scale 1.
    EXPECT_EQ(device_rect_to_doubled(0, 0, 2880, 1800, 2.0), (Rect{0, 0, 2880, 1800}));
    EXPECT_EQ(device_rect_to_doubled(0, 0, 1440, 900, 1.0), (Rect{0, 0, 2880, 1800}));
    EXPECT_EQ(device_rect_to_doubled(-1920, 0, 1920, 1080, 1.0), (Rect{-3840, 0, 3840, 2160}));
}

TEST(CoordinatesTest, AdjacentScreensStayAdjacentAtAFractionalScale) {
    const Rect left = device_rect_to_doubled(0, 0, 1001, 700, 1.5);
    const Rect right = device_rect_to_doubled(1001, 0, 1001, 700, 1.5);
    // Both sides are the same device edge, 1001, so they must land on the same integer; a gap or
    // overlap of one unit would show here.
    EXPECT_EQ(left.x + static_cast<std::int32_t>(left.width), right.x);
    EXPECT_EQ(right.x, 1335);  // 1001 * 2 / 1.5 = 1334.67
}

TEST(CoordinatesTest, ScalesBelowATenthOrNotANumberCountAsATenth) {
    // The scale is raised to 0.1 before dividing, and 2 / 0.1 is 20. This also avoids a division
    // by zero.
    EXPECT_DOUBLE_EQ(doubled_per_device_pixel(std::nan("")), 20.0);
    EXPECT_DOUBLE_EQ(doubled_per_device_pixel(0.0), 20.0);
    EXPECT_DOUBLE_EQ(doubled_per_device_pixel(-3.0), 20.0);
    EXPECT_EQ(device_rect_to_doubled(1, 2, 3, 4, 0.05), (Rect{20, 40, 60, 80}));
}

TEST(CoordinatesTest, EdgesSaturateAndSizesAreNeverNegative) {
    // Left and right edge both clamp to the maximum, so the width is their difference, 0.
    // Converting the width by itself would have given 200.
    EXPECT_EQ(device_rect_to_doubled(I32_MAX - 10, 0, 100, 10, 1.0), (Rect{I32_MAX, 0, 0, 20}));
    EXPECT_EQ(device_rect_to_doubled(I32_MIN + 10, 0, 4, 10, 1.0), (Rect{I32_MIN, 0, 0, 20}));
}

TEST(CoordinatesTest, DoubledPointsGoBackToPointsAndDevicePixels) {
    EXPECT_DOUBLE_EQ(doubled_to_points(301), 150.5);
    // The way back multiplies by the scale and halves: 300 * 2 / 2 is 300, and 300 * 1 / 2 is 150.
    // Results are doubles, so half points survive.
    EXPECT_DOUBLE_EQ(doubled_to_device(300, 2.0), 300.0);
    EXPECT_DOUBLE_EQ(doubled_to_device(300, 1.0), 150.0);
}

}  // namespace
}  // namespace brivo::desktop
