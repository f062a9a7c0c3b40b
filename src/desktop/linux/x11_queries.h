// What the platform asks the X server, in device pixels: monitors and work areas
// (XRandR, _NET_WORKAREA), the stacking of managed windows (EWMH), idle time
// (MIT-SCREEN-SAVER), the pointer and the refresh rate.
#pragma once

#include "desktop/linux/x11_connection.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brivo::desktop::x11 {

struct DeviceRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DeviceScreen {
    DeviceRect frame;
    DeviceRect work_area;  // the frame cut by the window manager's work area
};

// Monitors in XRandR's order (the whole screen when XRandR lists none).
std::vector<DeviceScreen> device_screens(Connection& c);

// A managed window: its X id and the rectangle of its frame (decorations included).
struct DeviceWindow {
    std::uint64_t number = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

// The topmost normal window of another process on the current desktop, more than
// one point (`scale` device pixels) wide and high.
std::optional<DeviceWindow> front_device_window(Connection& c, double scale);
// That window while it is managed, shown, normal and of another process.
std::optional<DeviceWindow> device_window(Connection& c, std::uint64_t number, double scale);

// Milliseconds since the last input; the reason when the server cannot tell.
std::expected<double, std::string> idle_milliseconds(Connection& c);

struct PointerState {
    int x = 0, y = 0;
    bool left_down = false;
};
std::optional<PointerState> pointer(Connection& c);

// Refresh rate of the primary monitor (else the first active one); none when unknown.
std::optional<double> refresh_rate_hz(Connection& c);

}  // namespace brivo::desktop::x11
