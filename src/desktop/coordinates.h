// The one place where the three coordinate spaces meet:
//  - X11 device pixels: what XRandR, XQueryPointer and window geometry give;
//  - GDK logical pixels ("points"): device pixels divided by GDK's window scale,
//    what the shell takes to move and size windows;
//  - doubled points: two units per point, the space every screen and window
//    rectangle of the platform interface is in, whatever the real scale.
// Rounding is always to the nearest integer with halves away from zero, clamped
// into the signed 32-bit range; widths and heights are never negative.
#pragma once

#include "desktop/records.h"

#include <cstdint>

namespace brivo::desktop {

// Nearest integer, halves away from zero, clamped into int32 (NaN gives 0).
std::int32_t round_to_i32(double value);

// Doubled points per device pixel for a GDK scale: 2 / max(scale, 0.1); a scale
// that is not a number counts as 0.1.
double doubled_per_device_pixel(double gdk_scale);

// A device-pixel coordinate (a position, not a length) in doubled points.
std::int32_t device_to_doubled(double device, double gdk_scale);

// A device-pixel rectangle in doubled points. Both edges are rounded before the
// width is taken (saturating sums), so adjacent screens stay adjacent.
Rect device_rect_to_doubled(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                            double gdk_scale);

// Points (GDK logical pixels) to doubled points, and back.
std::int32_t points_to_doubled(double points);
double doubled_to_points(std::int32_t doubled);

// Doubled points to device pixels (for asking X11 about a place).
double doubled_to_device(std::int32_t doubled, double gdk_scale);

}  // namespace brivo::desktop
