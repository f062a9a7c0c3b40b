// Monitors, work areas, the pointer, idle time and the refresh rate.
#include "desktop/linux/x11_queries.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

namespace brivo::desktop::x11 {
namespace {

// The part of `frame` inside `area`; the frame itself when they do not meet.
DeviceRect intersect(const DeviceRect& frame, const DeviceRect& area) {
    // Edges are worked out in 64 bits because a position plus an unsigned width can pass the
    // 32-bit range. A frame at (1920, 0) of 1920x1080 and an area at (0, 27) of 3840x1053 give
    // left 1920, top 27, right 3840, bottom 1080: a rectangle of 1920x1053.
    const std::int64_t left = std::max<std::int64_t>(frame.x, area.x);
    const std::int64_t top = std::max<std::int64_t>(frame.y, area.y);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(frame.x) + frame.width, std::int64_t(area.x) + area.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(frame.y) + frame.height, std::int64_t(area.y) + area.height);
    // Rectangles that only touch count as not meeting, so the subtractions below are above zero.
    if (right <= left || bottom <= top) return frame;
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
            static_cast<std::uint32_t>(bottom - top)};
}

// The window manager's work area of the current desktop, when it publishes one.
std::optional<DeviceRect> work_area(Connection& c) {
    // Both questions leave before either answer is read, so the pair costs one wait instead of
    // two.
    const auto asked_areas = c.ask_longs(c.root, c.atoms.workarea, XA_CARDINAL);
    const auto asked_current = c.ask_longs(c.root, c.atoms.current_desktop, XA_CARDINAL);
    const auto areas = c.longs(asked_areas, XA_CARDINAL);
    const auto current = c.longs(asked_current, XA_CARDINAL);
    if (areas.size() < 4) return std::nullopt;
    std::size_t desktop = 0;
    if (!current.empty()) desktop = current[0];
    // The property holds four values per desktop. With 8 values, desktop 1 needs (1 + 1) * 4 = 8
    // and fits, while desktop 2 would need 12 and falls back to the first desktop's area.
    if ((desktop + 1) * 4 > areas.size()) desktop = 0;
    const unsigned long* a = &areas[desktop * 4];
    // Narrowing to 32 bits brings back the sign that longs() does not extend: 4294967295 becomes
    // -1.
    return DeviceRect{static_cast<std::int32_t>(static_cast<long>(a[0])), static_cast<std::int32_t>(static_cast<long>(a[1])),
                      static_cast<std::uint32_t>(a[2]), static_cast<std::uint32_t>(a[3])};
}

// The monitors as last read, while no change of them was heard since. Used under
// the connection's lock.
struct KeptScreens {
    // The value of Connection::screen_changes from just before the read; the screens hold while
    // the two are equal.
    std::uint64_t read_at_change = 0;
    std::vector<DeviceScreen> screens;
};
std::optional<KeptScreens> kept_screens;

std::vector<DeviceScreen> read_screens(Connection& c) {
    std::vector<DeviceRect> frames;
    int count = 0;
    // True asks for active monitors only. A null result leaves `frames` empty, which leads to the
    // whole-screen fallback below.
    if (XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count)) {
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            // Sizes are signed here, and an unclamped -1 would turn into a width of 4294967295.
            frames.push_back({m.x, m.y, static_cast<std::uint32_t>(std::max(m.width, 0)),
                              static_cast<std::uint32_t>(std::max(m.height, 0))});
        }
        XRRFreeMonitors(monitors);
    }
    if (frames.empty()) {
        const int screen = DefaultScreen(c.display);
        frames.push_back({0, 0, static_cast<std::uint32_t>(DisplayWidth(c.display, screen)),
                          static_cast<std::uint32_t>(DisplayHeight(c.display, screen))});
    }
    const auto area = work_area(c);
    std::vector<DeviceScreen> screens;
    // One work area spans the whole desktop, so it is cut against each monitor in turn; a monitor
    // it does not reach keeps its full frame.
    for (const DeviceRect& frame : frames) screens.push_back({frame, area ? intersect(frame, *area) : frame});
    return screens;
}

}  // namespace

std::vector<DeviceScreen> device_screens(Connection& c) {
    // Has to come before the comparison, because screen_changes only moves when the waiting events
    // are read.
    c.hear();
    if (kept_screens && kept_screens->read_at_change == c.screen_changes) return kept_screens->screens;
    // A change heard while reading makes the next call read again.
    const std::uint64_t now = c.screen_changes;
    kept_screens = KeptScreens{now, read_screens(c)};
    return kept_screens->screens;
}

std::expected<double, std::string> idle_milliseconds(Connection& c) {
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(c.display, &event_base, &error_base))
        return std::unexpected("estensione MIT-SCREEN-SAVER assente");
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::unexpected("memoria esaurita");
    const Status ok = XScreenSaverQueryInfo(c.display, c.root, info);
    // Copied out before the structure is freed; the status is tested after XFree so that both
    // outcomes release it.
    const double idle = static_cast<double>(info->idle);
    XFree(info);
    if (!ok) return std::unexpected("XScreenSaverQueryInfo non riuscita");
    return idle;
}

std::optional<PointerState> pointer(Connection& c) {
    Window root_back = None, child = None;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(c.display, c.root, &root_back, &child, &root_x, &root_y, &win_x, &win_y, &mask))
        return std::nullopt;  // the pointer is on another X screen
    return PointerState{root_x, root_y, (mask & Button1Mask) != 0};
}

std::optional<double> refresh_rate_hz(Connection& c) {
    // The Current variant returns the configuration the server already holds, without making it
    // probe the outputs again, which can be slow.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(c.display, c.root);
    if (!resources) return std::nullopt;
    std::vector<RRCrtc> crtcs;
    if (RROutput primary = XRRGetOutputPrimary(c.display, c.root)) {
        if (XRROutputInfo* output = XRRGetOutputInfo(c.display, resources, primary)) {
            // An output that is switched off has no CRTC. The primary's CRTC goes first and turns
            // up again in the full list, which does no harm because the search ends at the first
            // rate found.
            if (output->crtc) crtcs.push_back(output->crtc);
            XRRFreeOutputInfo(output);
        }
    }
    crtcs.insert(crtcs.end(), resources->crtcs, resources->crtcs + resources->ncrtc);
    std::optional<double> rate;
    for (RRCrtc crtc : crtcs) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(c.display, resources, crtc);
        if (!info) continue;
        const RRMode mode = info->mode;
        XRRFreeCrtcInfo(info);
        // A CRTC without a mode drives nothing, so the search moves on to the next one.
        if (mode == None) continue;
        for (int i = 0; i < resources->nmode && !rate; ++i) {
            const XRRModeInfo& m = resources->modes[i];
            if (m.id != mode || m.hTotal == 0 || m.vTotal == 0 || m.dotClock == 0) continue;
            // The rate is the pixel clock divided by the pixels in a full scan, blanking included:
            // 148500000 / (2200 * 1125) = 60 Hz. Double scan sends each line twice, so the lines
            // double. Interlace sends half of them per field: 74250000 / (2200 * 562.5) is 60
            // fields a second.
            double v_total = m.vTotal;
            if (m.modeFlags & RR_DoubleScan) v_total *= 2;
            if (m.modeFlags & RR_Interlace) v_total /= 2;
            rate = static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * v_total);
        }
        if (rate) break;
    }
    XRRFreeScreenResources(resources);
    // A rate outside 1 to 1000 Hz is reported as unknown rather than clamped, so callers get
    // either a plausible value or none.
    if (rate && (*rate < 1.0 || *rate > 1000.0)) return std::nullopt;
    return rate;
}

}  // namespace brivo::desktop::x11
