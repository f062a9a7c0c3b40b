// Managed windows through EWMH: the stacking list front to back, and the checks
// that make a window count as a normal window of another application.
#include "desktop/linux/x11_queries.h"

#include <X11/Xatom.h>

#include <algorithm>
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

// The frame rectangle in root coordinates: the client's own area grown by the
// decorations the window manager reports.
std::optional<DeviceWindow> frame_of(Connection& c, Window w) {
    Window root_back = None, child = None;
    int x = 0, y = 0, root_x = 0, root_y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    c.clear_errors();
    if (!XGetGeometry(c.display, w, &root_back, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    if (!XTranslateCoordinates(c.display, w, c.root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
    if (c.failed()) return std::nullopt;
    auto extents = c.longs(w, c.atoms.frame_extents, XA_CARDINAL);  // left, right, top, bottom
    if (extents.size() < 4) extents.assign(4, 0);
    DeviceWindow frame;
    frame.number = w;
    frame.x = static_cast<double>(root_x) - static_cast<double>(extents[0]);
    frame.y = static_cast<double>(root_y) - static_cast<double>(extents[2]);
    frame.width = static_cast<double>(width) + static_cast<double>(extents[0] + extents[1]);
    frame.height = static_cast<double>(height) + static_cast<double>(extents[2] + extents[3]);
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
    const auto clients = c.longs(c.root, c.atoms.client_list, XA_WINDOW);
    if (!has(clients, static_cast<unsigned long>(number))) return std::nullopt;
    return accepted(c, static_cast<Window>(number), true, scale);
}

}  // namespace brivo::desktop::x11
