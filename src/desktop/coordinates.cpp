/*
 * Converts positions and rectangles between the coordinate spaces through one factor: multiplying
 * by doubled_per_device_pixel turns device pixels into doubled points, dividing goes back. Integer
 * results pass through round_to_i32 and so share one rounding rule and range, while conversions
 * out of doubled points keep their fraction. No state is held.
 */
#include "desktop/coordinates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivo::desktop {

std::int32_t round_to_i32(double value) {
    // NaN has to leave here: clamp would let it through, and casting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // halves away from zero
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, lowest, highest));
}

double doubled_per_device_pixel(double gdk_scale) {
    // std::max would hand back a NaN first argument, so NaN is tested apart. With the floor the
    // factor is at most 20.
    const double scale = std::isnan(gdk_scale) ? 0.1 : std::max(gdk_scale, 0.1);
    return 2.0 / scale;
}

std::int32_t device_to_doubled(double device, double gdk_scale) {
    return round_to_i32(device * doubled_per_device_pixel(gdk_scale));
}

namespace {

// The doubled-point span of [start, start + length) in device pixels.
std::pair<std::int32_t, std::uint32_t> span(std::int32_t start, std::uint32_t length, double k) {
    const std::int64_t end64 = std::clamp<std::int64_t>(static_cast<std::int64_t>(start) + length,
                                                        std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max());
    const std::int32_t first = round_to_i32(static_cast<double>(start) * k);
    const std::int32_t last = round_to_i32(static_cast<double>(end64) * k);
    // At scale 1.5, start 1001 and length 1001 give edges 1335 and 2669, so size 1334; rounding
    // the length alone would give 1335 and overlap a neighbour starting at 2002.
    const std::int64_t size = static_cast<std::int64_t>(last) - first;
    return {first, static_cast<std::uint32_t>(std::max<std::int64_t>(size, 0))};
}

}  // namespace

Rect device_rect_to_doubled(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                            double gdk_scale) {
    const double k = doubled_per_device_pixel(gdk_scale);
    const auto [left, w] = span(x, width, k);
    const auto [top, h] = span(y, height, k);
    return {left, top, w, h};
}

std::int32_t points_to_doubled(double points) {
    return round_to_i32(points * 2.0);
}

double doubled_to_points(std::int32_t doubled) {
    return static_cast<double>(doubled) / 2.0;
}

double doubled_to_device(std::int32_t doubled, double gdk_scale) {
    return static_cast<double>(doubled) / doubled_per_device_pixel(gdk_scale);
}

}  // namespace brivo::desktop
