// Managed windows through EWMH: the stacking list front to back, and the checks
// that make a window count as a normal window of another application. Each
// window's facts are asked together with every other's, in one trip to the
// server, and the front window found is kept until a change of the stacking list
// or of one of the listed windows is heard.
#include "desktop/linux/x11_queries.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace brivo::desktop::x11 {
namespace {

constexpr unsigned long ALL_DESKTOPS = 0xFFFFFFFFul;

bool has(const std::vector<unsigned long>& items, Atom atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// A window's place and size, asked.
struct AskedPlace {
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t origin{};
};

AskedPlace ask_place(Connection& c, Window w) {
    const auto id = static_cast<xcb_window_t>(w);
    return {xcb_get_geometry(c.xcb, id), xcb_translate_coordinates(c.xcb, id, static_cast<xcb_window_t>(c.root), 0, 0)};
}

std::optional<DevicePlace> read_place(Connection& c, const AskedPlace& asked) {
    xcb_generic_error_t* geometry_error = nullptr;
    xcb_generic_error_t* origin_error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c.xcb, asked.geometry, &geometry_error);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c.xcb, asked.origin, &origin_error);
    std::optional<DevicePlace> place;
    if (geometry && origin) {
        place = DevicePlace{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                            static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    }
    for (void* answer : {static_cast<void*>(geometry), static_cast<void*>(origin), static_cast<void*>(geometry_error),
                         static_cast<void*>(origin_error)}) {
        std::free(answer);
    }
    return place;
}

// The questions about one window, sent before any answer is read.
struct AskedWindow {
    Window window = None;
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_property_cookie_t types{}, state{}, desktop{}, pid{}, opacity{}, decorations{}, shadow{};
    AskedPlace place;
};

// What the server answered of one window; `gone` when it no longer exists.
struct WindowFacts {
    Window window = None;
    bool gone = true;
    bool viewable = false;
    std::vector<unsigned long> types, state, desktop, pid, opacity, decorations, shadow;
    std::optional<DeviceWindow> frame;  // the visible frame in root coordinates
};

AskedWindow ask_window(Connection& c, Window w) {
    const auto id = static_cast<xcb_window_t>(w);
    AskedWindow asked;
    asked.window = w;
    asked.attributes = xcb_get_window_attributes(c.xcb, id);
    asked.types = c.ask_longs(w, c.atoms.wm_window_type, XA_ATOM);
    asked.state = c.ask_longs(w, c.atoms.wm_state, XA_ATOM);
    asked.desktop = c.ask_longs(w, c.atoms.wm_desktop, XA_CARDINAL);
    asked.pid = c.ask_longs(w, c.atoms.wm_pid, XA_CARDINAL);
    asked.opacity = c.ask_longs(w, c.atoms.wm_window_opacity, XA_CARDINAL);
    asked.decorations = c.ask_longs(w, c.atoms.frame_extents, XA_CARDINAL);
    asked.shadow = c.ask_longs(w, c.atoms.gtk_frame_extents, XA_CARDINAL);
    asked.place = ask_place(c, w);
    return asked;
}

WindowFacts read_window(Connection& c, const AskedWindow& asked) {
    WindowFacts facts;
    facts.window = asked.window;
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c.xcb, asked.attributes, &error);
    if (attributes) {
        facts.gone = false;
        facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    std::free(attributes);
    std::free(error);
    facts.types = c.longs(asked.types, XA_ATOM);
    facts.state = c.longs(asked.state, XA_ATOM);
    facts.desktop = c.longs(asked.desktop, XA_CARDINAL);
    facts.pid = c.longs(asked.pid, XA_CARDINAL);
    facts.opacity = c.longs(asked.opacity, XA_CARDINAL);
    facts.decorations = c.longs(asked.decorations, XA_CARDINAL);
    facts.shadow = c.longs(asked.shadow, XA_CARDINAL);
    if (const auto place = read_place(c, asked.place)) {
        DeviceWindow frame = visible_frame(place->x, place->y, place->width, place->height,
                                           side_widths(facts.decorations), side_widths(facts.shadow));
        frame.number = asked.window;
        frame.maximised = has(facts.state, c.atoms.wm_state_maximized_vert) &&
                          has(facts.state, c.atoms.wm_state_maximized_horz) &&
                          !has(facts.state, c.atoms.wm_state_fullscreen);
        facts.frame = frame;
    } else {
        facts.gone = true;
    }
    return facts;
}

// Every window's facts, asked in one trip to the server.
std::vector<WindowFacts> read_windows(Connection& c, const std::vector<Window>& windows) {
    std::vector<AskedWindow> asked;
    asked.reserve(windows.size());
    for (Window w : windows) asked.push_back(ask_window(c, w));
    std::vector<WindowFacts> facts;
    facts.reserve(asked.size());
    for (const AskedWindow& one : asked) facts.push_back(read_window(c, one));
    return facts;
}

// Normal application windows only: the first type the window names that we know
// decides; a window without one is normal. Windows kept above or below the others
// are not at the normal level either.
bool normal_level(const Connection& c, const WindowFacts& w) {
    for (unsigned long type : w.types) {
        if (std::find(c.atoms.accepted_types.begin(), c.atoms.accepted_types.end(), type) !=
            c.atoms.accepted_types.end())
            break;
        if (std::find(c.atoms.refused_types.begin(), c.atoms.refused_types.end(), type) != c.atoms.refused_types.end())
            return false;
    }
    return !has(w.state, c.atoms.wm_state_above) && !has(w.state, c.atoms.wm_state_below);
}

// Not one of this process's windows (the pet, the bubble). A window that names no
// process belongs to someone else.
bool other_process(const WindowFacts& w) {
    return w.pid.empty() || w.pid[0] != static_cast<unsigned long>(::getpid());
}

bool visible_opacity(const WindowFacts& w) {
    return w.opacity.empty() || w.opacity[0] > 0;
}

// Mapped, not minimised, and on the desktop shown now (`current`, when known).
bool on_screen(const Connection& c, const WindowFacts& w, const std::vector<unsigned long>& current) {
    if (w.gone || !w.viewable) return false;
    if (has(w.state, c.atoms.wm_state_hidden)) return false;
    return w.desktop.empty() || current.empty() || w.desktop[0] == ALL_DESKTOPS || w.desktop[0] == current[0];
}

std::optional<DeviceWindow> accepted(const Connection& c, const WindowFacts& w, double scale) {
    if (w.gone || !normal_level(c, w) || !other_process(w) || !visible_opacity(w)) return std::nullopt;
    // Width and height above one point.
    if (!w.frame || w.frame->width <= scale || w.frame->height <= scale) return std::nullopt;
    return w.frame;
}

// The other programs' windows whose changes this connection hears of, so that the
// front window found last holds until one of them (or the stacking list) changes.
// Used under the connection's lock.
std::vector<Window> watched;

void set_events(Connection& c, Window w, std::uint32_t mask, std::vector<xcb_void_cookie_t>& sent) {
    sent.push_back(xcb_change_window_attributes_checked(c.xcb, static_cast<xcb_window_t>(w), XCB_CW_EVENT_MASK, &mask));
}

// Starts hearing of the listed windows not heard of yet, and stops for those no
// longer listed; before the windows are read, so that no change falls between.
void watch(Connection& c, const std::vector<Window>& listed, std::vector<xcb_void_cookie_t>& sent) {
    constexpr std::uint32_t kChanges = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (Window w : listed) {
        if (std::find(watched.begin(), watched.end(), w) == watched.end()) set_events(c, w, kChanges, sent);
    }
    for (Window w : watched) {
        if (std::find(listed.begin(), listed.end(), w) == listed.end()) set_events(c, w, 0, sent);
    }
    watched = listed;
}

// This process's own windows move with the pet: not heard of.
void unwatch(Connection& c, Window w, std::vector<xcb_void_cookie_t>& sent) {
    const auto it = std::find(watched.begin(), watched.end(), w);
    if (it == watched.end()) return;
    set_events(c, w, 0, sent);
    watched.erase(it);
}

// The answers to the event masks came before the windows' own (a window gone by
// then answers an error, which is no concern here).
void settle(Connection& c, const std::vector<xcb_void_cookie_t>& sent) {
    for (const xcb_void_cookie_t& cookie : sent) std::free(xcb_request_check(c.xcb, cookie));
}

std::vector<Window> as_windows(const std::vector<unsigned long>& ids) {
    return {ids.begin(), ids.end()};
}

// The front window as last found, while nothing it rests on changed.
struct KeptFront {
    std::uint64_t read_at_change = 0;
    double scale = 0;
    std::optional<DeviceWindow> window;
};
std::optional<KeptFront> kept_front;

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
    c.hear();
    if (kept_front && kept_front->read_at_change == c.changes && kept_front->scale == scale) return kept_front->window;
    // A change heard while reading makes the next call read again.
    const std::uint64_t read_at = c.changes;
    const auto asked_stacking = c.ask_longs(c.root, c.atoms.client_list_stacking, XA_WINDOW);  // bottom to top
    const auto asked_current = c.ask_longs(c.root, c.atoms.current_desktop, XA_CARDINAL);
    std::vector<Window> stacking = as_windows(c.longs(asked_stacking, XA_WINDOW));
    const auto current = c.longs(asked_current, XA_CARDINAL);
    std::reverse(stacking.begin(), stacking.end());
    std::vector<xcb_void_cookie_t> sent;
    watch(c, stacking, sent);
    std::optional<DeviceWindow> front;
    for (const WindowFacts& w : read_windows(c, stacking)) {
        if (!w.gone && !other_process(w)) unwatch(c, w.window, sent);
        if (!front && on_screen(c, w, current)) front = accepted(c, w, scale);
    }
    settle(c, sent);
    kept_front = KeptFront{read_at, scale, front};
    return front;
}

std::optional<DevicePlace> window_place(Connection& c, std::uint64_t window) {
    const auto asked_attributes = xcb_get_window_attributes(c.xcb, static_cast<xcb_window_t>(window));
    auto place = read_place(c, ask_place(c, static_cast<Window>(window)));
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c.xcb, asked_attributes, &error);
    if (place) place->viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    std::free(error);
    return place;
}

std::optional<DeviceWindow> device_window(Connection& c, std::uint64_t number, double scale) {
    // A manager that is taking a window on may name it in one list a moment before
    // the other: a window just named the front one must have its bounds too.
    const auto asked_clients = c.ask_longs(c.root, c.atoms.client_list, XA_WINDOW);
    const auto asked_stacking = c.ask_longs(c.root, c.atoms.client_list_stacking, XA_WINDOW);
    const auto asked_current = c.ask_longs(c.root, c.atoms.current_desktop, XA_CARDINAL);
    const auto window = static_cast<Window>(number);
    const AskedWindow asked = ask_window(c, window);
    const auto clients = c.longs(asked_clients, XA_WINDOW);
    const auto stacking = c.longs(asked_stacking, XA_WINDOW);
    const auto current = c.longs(asked_current, XA_CARDINAL);
    const bool managed = has(clients, window) || has(stacking, window);
    const WindowFacts facts = read_window(c, asked);
    if (!managed || !on_screen(c, facts, current)) return std::nullopt;
    return accepted(c, facts, scale);
}

}  // namespace brivo::desktop::x11
