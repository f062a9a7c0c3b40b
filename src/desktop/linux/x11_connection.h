// The platform's own connection to the X server, apart from GTK's: opened on first
// use (and again after a failure), used only under its lock, with an error handler
// that traps errors on this connection (a window that vanished between two calls
// must not end the program) and hands errors on any other connection to the
// handler that was there before.
#pragma once

#include <X11/Xlib.h>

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
    Window root = None;
    Atoms atoms;

    // Forgets errors trapped so far.
    void clear_errors();
    // Waits for the server to answer everything sent so far; true when any
    // request since clear_errors failed.
    bool failed();

    // A property of 32-bit items (CARDINAL, WINDOW, ATOM) as unsigned longs;
    // empty when missing, of another type or when the window is gone.
    std::vector<unsigned long> longs(Window window, Atom property, Atom type);
};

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
