// What the platform asks the X server, in device pixels: monitors and work areas
// (XRandR, _NET_WORKAREA), the stacking of managed windows (EWMH), idle time
// (MIT-SCREEN-SAVER), the pointer, the refresh rate and a window's place.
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

// Monitors in XRandR's order (the whole screen when XRandR lists none); read again
// only after a change of the monitors, the work area or the desktop was heard.
std::vector<DeviceScreen> device_screens(Connection& c);

// A managed window: its X id and the rectangle of its visible frame.
struct DeviceWindow {
    std::uint64_t number = 0;
    double x = 0, y = 0, width = 0, height = 0;
    bool maximised = false;   // the manager maximised it both ways, not full screen
};

// Widths of a window's sides (left, right, top, bottom), as _NET_FRAME_EXTENTS and
// _GTK_FRAME_EXTENTS give them; missing or short properties count as none.
struct SideWidths {
    double left = 0, right = 0, top = 0, bottom = 0;
};
SideWidths side_widths(const std::vector<unsigned long>& property);

// The visible frame of a client window at (x, y) in root coordinates: grown by the
// manager's decorations and shrunk by the invisible shadow a client-side-decorated
// window draws around itself (never below zero size).
DeviceWindow visible_frame(double x, double y, double width, double height, const SideWidths& decorations,
                           const SideWidths& shadow);

// The window fills the monitor under its centre to within `point` device pixels on
// each of x, y, width and height. A window the manager merely maximised never does:
// on a monitor without panels it covers everything without being full screen.
bool covers_its_screen(const DeviceWindow& w, const std::vector<DeviceScreen>& screens, double point);

// The topmost normal window of another process on the current desktop, more than
// one point (`scale` device pixels) wide and high; read again only after a change
// of the stacking list or of a listed window was heard.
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

// A window's top-left corner in root coordinates, its size and whether it is on the
// screen (mapped, and its window manager's frame too), in one trip to the server;
// none when the window is gone.
struct DevicePlace {
    double x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};
std::optional<DevicePlace> window_place(Connection& c, std::uint64_t window);

}  // namespace brivo::desktop::x11
