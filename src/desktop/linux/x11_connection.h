// The platform's own connection to the X server, apart from GTK's: opened on first
// use (and again after a failure), used only under its lock, with an error handler
// that traps errors on this connection (a window that vanished between two calls
// must not end the program) and hands errors on any other connection to the
// handler that was there before.
//
// Every question to the server is a round trip that puts the asking thread to
// sleep until the answer, so the connection also listens: it hears from the server
// when the monitors change (RandR), when a property of the root window changes
// (work area, desktop, window lists) and when a watched window changes, and the
// platform keeps an answer for as long as nothing it rests on changed. Questions
// that must be asked go out together through XCB and are answered in one trip.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivo::desktop::x11 {

struct Atoms {
    Atom client_list = None;
    Atom client_list_stacking = None;
    Atom current_desktop = None;
    Atom workarea = None;
    Atom wm_desktop = None;
    Atom wm_pid = None;
    Atom wm_state = None;
    Atom wm_state_hidden = None;
    Atom wm_state_above = None;
    Atom wm_state_below = None;
    Atom wm_window_type = None;
    Atom wm_window_opacity = None;
    Atom frame_extents = None;
    Atom gtk_frame_extents = None;
    Atom wm_state_fullscreen = None;
    Atom wm_state_maximized_vert = None;
    Atom wm_state_maximized_horz = None;
    std::vector<Atom> accepted_types;  // normal, dialog
    std::vector<Atom> refused_types;   // desktop, dock, toolbar, menu, utility, splash
};

// The connection while the lock is held.
class Connection {
public:
    ::Display* display = nullptr;
    xcb_connection_t* xcb = nullptr;  // the same connection, for questions sent together
    Window root = None;
    Atoms atoms;

    // Changes heard from the server, counted: an answer read while a count had a
    // value holds while it still has it. Both are brought up to date by hear().
    std::uint64_t changes = 0;         // any change heard of: windows, lists, monitors
    std::uint64_t screen_changes = 0;  // monitors (RandR), the work area, the desktop

    // Reads what the server sent without waiting for more.
    void hear();

    // A property of 32-bit items (CARDINAL, WINDOW, ATOM) asked for now and read
    // later, so that many go out before the first answer: as unsigned longs, empty
    // when missing, of another type or when the window is gone.
    xcb_get_property_cookie_t ask_longs(Window window, Atom property, Atom type);
    std::vector<unsigned long> longs(xcb_get_property_cookie_t asked, Atom type);
    std::vector<unsigned long> longs(Window window, Atom property, Atom type) {
        return longs(ask_longs(window, property, type), type);
    }

    int randr_event_base = -1;  // RandR's first event code; -1 without RandR
};

// The requests the connection has sent to the server so far (none without a display).
std::uint64_t requests_sent();

// Runs `work` with the connection; the error when no display can be opened.
std::expected<void, std::string> with_connection(const std::function<void(Connection&)>& work);

template <typename T>
std::expected<T, std::string> query(const std::function<T(Connection&)>& work) {
    std::optional<T> result;
    auto done = with_connection([&](Connection& c) { result.emplace(work(c)); });
    if (!done) return std::unexpected(done.error());
    return std::move(*result);
}

}  // namespace brivo::desktop::x11
