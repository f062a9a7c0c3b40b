// Managed windows through EWMH: the stacking list front to back, and the checks
// that make a window count as a normal window of another application.
#include "desktop/linux/x11_queries.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace brivo::desktop::x11 {
namespace {

constexpr unsigned long ALL_DESKTOPS = 0xFFFFFFFFul;

bool has(const std::vector<unsigned long>& items, Atom atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// Normal application windows only: the first type the window names that we know
// decides; a window without one is normal. Windows kept above or below the others
// are not at the normal level either.
bool normal_level(Connection& c, Window w) {
    for (unsigned long type : c.longs(w, c.atoms.wm_window_type, XA_ATOM)) {
        if (std::find(c.atoms.accepted_types.begin(), c.atoms.accepted_types.end(), type) !=
            c.atoms.accepted_types.end())
            break;
        if (std::find(c.atoms.refused_types.begin(), c.atoms.refused_types.end(), type) != c.atoms.refused_types.end())
            return false;
    }
    const auto state = c.longs(w, c.atoms.wm_state, XA_ATOM);
    return !has(state, c.atoms.wm_state_above) && !has(state, c.atoms.wm_state_below);
}

// Not one of this process's windows (the pet, the bubble). A window that names no
// process belongs to someone else.
bool other_process(Connection& c, Window w) {
    const auto pid = c.longs(w, c.atoms.wm_pid, XA_CARDINAL);
    return pid.empty() || pid[0] != static_cast<unsigned long>(::getpid());
}

bool visible_opacity(Connection& c, Window w) {
    const auto opacity = c.longs(w, c.atoms.wm_window_opacity, XA_CARDINAL);
    return opacity.empty() || opacity[0] > 0;
}

// Mapped, not minimised, and on the desktop shown now.
bool on_screen(Connection& c, Window w) {
    XWindowAttributes attributes{};
    c.clear_errors();
    if (!XGetWindowAttributes(c.display, w, &attributes) || c.failed()) return false;
    if (attributes.map_state != IsViewable) return false;
    if (has(c.longs(w, c.atoms.wm_state, XA_ATOM), c.atoms.wm_state_hidden)) return false;
    const auto desktop = c.longs(w, c.atoms.wm_desktop, XA_CARDINAL);
    const auto current = c.longs(c.root, c.atoms.current_desktop, XA_CARDINAL);
    return desktop.empty() || current.empty() || desktop[0] == ALL_DESKTOPS || desktop[0] == current[0];
}

// The visible frame in root coordinates, and whether the manager maximised it.
std::optional<DeviceWindow> frame_of(Connection& c, Window w) {
    Window root_back = None, child = None;
    int x = 0, y = 0, root_x = 0, root_y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    c.clear_errors();
    if (!XGetGeometry(c.display, w, &root_back, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    if (!XTranslateCoordinates(c.display, w, c.root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
    if (c.failed()) return std::nullopt;
    DeviceWindow frame = visible_frame(root_x, root_y, width, height,
                                       side_widths(c.longs(w, c.atoms.frame_extents, XA_CARDINAL)),
                                       side_widths(c.longs(w, c.atoms.gtk_frame_extents, XA_CARDINAL)));
    frame.number = w;
    const auto state = c.longs(w, c.atoms.wm_state, XA_ATOM);
    frame.maximised = has(state, c.atoms.wm_state_maximized_vert) && has(state, c.atoms.wm_state_maximized_horz) &&
                      !has(state, c.atoms.wm_state_fullscreen);
    return frame;
}

std::optional<DeviceWindow> accepted(Connection& c, Window w, bool require_on_screen, double scale) {
    if (w == None) return std::nullopt;
    if (!normal_level(c, w) || !other_process(c, w) || !visible_opacity(c, w)) return std::nullopt;
    if (require_on_screen && !on_screen(c, w)) return std::nullopt;
    auto frame = frame_of(c, w);
    // Width and height above one point.
    if (!frame || frame->width <= scale || frame->height <= scale) return std::nullopt;
    return frame;
}

}  // namespace

SideWidths side_widths(const std::vector<unsigned long>& property) {
    if (property.size() < 4) return {};
    auto side = [](unsigned long v) { return static_cast<double>(static_cast<std::uint32_t>(v)); };
    return {side(property[0]), side(property[1]), side(property[2]), side(property[3])};
}

DeviceWindow visible_frame(double x, double y, double width, double height, const SideWidths& decorations,
                           const SideWidths& shadow) {
    DeviceWindow frame;
    frame.x = x - decorations.left + shadow.left;
    frame.y = y - decorations.top + shadow.top;
    frame.width = std::max(width + decorations.left + decorations.right - shadow.left - shadow.right, 0.0);
    frame.height = std::max(height + decorations.top + decorations.bottom - shadow.top - shadow.bottom, 0.0);
    return frame;
}

bool covers_its_screen(const DeviceWindow& w, const std::vector<DeviceScreen>& screens, double point) {
    if (w.maximised) return false;
    const double cx = w.x + w.width * 0.5;
    const double cy = w.y + w.height * 0.5;
    for (const auto& screen : screens) {
        const auto& f = screen.frame;
        if (cx < f.x || cy < f.y || cx >= double(f.x) + f.width || cy >= double(f.y) + f.height) continue;
        return std::abs(w.x - f.x) <= point && std::abs(w.y - f.y) <= point &&
               std::abs(w.width - f.width) <= point && std::abs(w.height - f.height) <= point;
    }
    return false;  // no monitor under it
}

std::optional<DeviceWindow> front_device_window(Connection& c, double scale) {
    const auto stacking = c.longs(c.root, c.atoms.client_list_stacking, XA_WINDOW);  // bottom to top
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const Window w = static_cast<Window>(*it);
        if (!on_screen(c, w)) continue;
        if (auto frame = accepted(c, w, false, scale)) return frame;
    }
    return std::nullopt;
}

std::optional<DeviceWindow> device_window(Connection& c, std::uint64_t number, double scale) {
    // A manager that is taking a window on may name it in one list a moment before
    // the other: a window just named the front one must have its bounds too.
    const auto managed = [&](Atom list) {
        return has(c.longs(c.root, list, XA_WINDOW), static_cast<unsigned long>(number));
    };
    if (!managed(c.atoms.client_list) && !managed(c.atoms.client_list_stacking)) return std::nullopt;
    return accepted(c, static_cast<Window>(number), true, scale);
}

}  // namespace brivo::desktop::x11
