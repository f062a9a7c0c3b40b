/*
 * Keeps one process-wide X connection, opened lazily by connect() and lent to callers only through
 * with_connection(), which holds connection_mutex while their work runs. Property reads come in
 * two halves over XCB: ask_longs() sends the question and longs() collects the answer. hear()
 * drains the event queue into two counters, which callers compare with a remembered value to
 * decide whether a kept answer still holds. The mutex is not recursive, so work must not call
 * with_connection() or requests_sent() again.
 */
#include "desktop/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>
#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace brivo::desktop::x11 {
namespace {

std::mutex connection_mutex;
Connection* open_connection = nullptr;  // under connection_mutex

// Read by the error handler, which Xlib calls on the thread that made the failing
// request: for our connection that thread holds connection_mutex.
std::atomic<::Display*> trapped_display{nullptr};
XErrorHandler previous_handler = nullptr;

int trap_errors(::Display* display, XErrorEvent* event) {
    // Errors of this connection's questions come back with their answers.
    if (display == trapped_display.load()) return 0;
    return previous_handler ? previous_handler(display, event) : 0;
}

Atom intern(::Display* display, const char* name) {
    // False makes the server create a name it does not know yet, so the atom is usable even before
    // a window manager has set the property.
    return XInternAtom(display, name, False);
}

Atoms intern_atoms(::Display* d) {
    Atoms a;
    a.client_list = intern(d, "_NET_CLIENT_LIST");
    a.client_list_stacking = intern(d, "_NET_CLIENT_LIST_STACKING");
    a.current_desktop = intern(d, "_NET_CURRENT_DESKTOP");
    a.workarea = intern(d, "_NET_WORKAREA");
    a.wm_desktop = intern(d, "_NET_WM_DESKTOP");
    a.wm_pid = intern(d, "_NET_WM_PID");
    a.wm_state = intern(d, "_NET_WM_STATE");
    a.wm_state_hidden = intern(d, "_NET_WM_STATE_HIDDEN");
    a.wm_state_above = intern(d, "_NET_WM_STATE_ABOVE");
    a.wm_state_below = intern(d, "_NET_WM_STATE_BELOW");
    a.wm_window_type = intern(d, "_NET_WM_WINDOW_TYPE");
    a.wm_window_opacity = intern(d, "_NET_WM_WINDOW_OPACITY");
    a.frame_extents = intern(d, "_NET_FRAME_EXTENTS");
    a.gtk_frame_extents = intern(d, "_GTK_FRAME_EXTENTS");
    a.wm_state_fullscreen = intern(d, "_NET_WM_STATE_FULLSCREEN");
    a.wm_state_maximized_vert = intern(d, "_NET_WM_STATE_MAXIMIZED_VERT");
    a.wm_state_maximized_horz = intern(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
    a.accepted_types = {intern(d, "_NET_WM_WINDOW_TYPE_NORMAL"), intern(d, "_NET_WM_WINDOW_TYPE_DIALOG")};
    a.refused_types = {intern(d, "_NET_WM_WINDOW_TYPE_DESKTOP"), intern(d, "_NET_WM_WINDOW_TYPE_DOCK"),
                       intern(d, "_NET_WM_WINDOW_TYPE_TOOLBAR"), intern(d, "_NET_WM_WINDOW_TYPE_MENU"),
                       intern(d, "_NET_WM_WINDOW_TYPE_UTILITY"), intern(d, "_NET_WM_WINDOW_TYPE_SPLASH")};
    return a;
}

std::expected<Connection*, std::string> connect() {
    // Needs connection_mutex held, since both this test and the assignment at the end rely on it.
    if (open_connection) return open_connection;
    // Harmless when GTK already made Xlib thread-safe (libX11 1.8 does it by itself).
    XInitThreads();
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        return std::unexpected(fmt::format("display X non raggiungibile ({})", name ? name : "DISPLAY non impostato"));
    }
    // Stored before the handler goes in, so that an error from the setup requests below is already
    // recognised as this connection's.
    trapped_display.store(display);
    XErrorHandler before = XSetErrorHandler(trap_errors);
    // If trap_errors were kept as its own predecessor, an error on another display would make it
    // call itself without end.
    if (before != trap_errors) previous_handler = before;
    auto* connection = new Connection;  // lives for the process
    connection->display = display;
    // Xlib keeps ownership of this handle, so it must not be closed separately with
    // xcb_disconnect.
    connection->xcb = XGetXCBConnection(display);
    connection->root = DefaultRootWindow(display);
    connection->atoms = intern_atoms(display);
    // Told of every change of the monitors and of the root window's properties.
    XSelectInput(display, connection->root, PropertyChangeMask);
    int error_base = 0;
    if (XRRQueryExtension(display, &connection->randr_event_base, &error_base)) {
        XRRSelectInput(display, connection->root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        connection->randr_event_base = -1;
    }
    // Waits until the server has handled the setup requests, so the event selections are in force
    // before a caller reads an answer to keep. False leaves queued events in place for hear().
    XSync(display, False);
    open_connection = connection;
    return connection;
}

}  // namespace

void Connection::hear() {
    // XPending reads what has come without waiting for more.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Counted before the event is sorted: a new stacking list on the root raises only this
        // counter, a new work area raises both.
        ++changes;
        const int code = event.type;
        // RandR's event codes are assigned at run time, so they are matched as offsets: with a
        // base of 89, RRScreenChangeNotify is 89 and RRNotify, which carries the CRTC and output
        // changes, is 90.
        if (randr_event_base >= 0 &&
            (code == randr_event_base + RRScreenChangeNotify || code == randr_event_base + RRNotify)) {
            // Refreshes the screen size Xlib caches; without it DisplayWidth and DisplayHeight
            // would go on giving the old one.
            XRRUpdateConfiguration(&event);
            ++screen_changes;
        } else if (code == PropertyNotify && event.xproperty.window == root &&
                   (event.xproperty.atom == atoms.workarea || event.xproperty.atom == atoms.current_desktop)) {
            ++screen_changes;
        }
    }
}

xcb_get_property_cookie_t Connection::ask_longs(Window window, Atom property, Atom type) {
    // The length counts 32-bit units, so at most 262144 bytes come back and a longer property is
    // cut there. Each cookie should be given to longs() once, which takes the reply off the
    // connection.
    return xcb_get_property(xcb, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(property),
                            static_cast<xcb_atom_t>(type), 0, 65536);
}

std::vector<unsigned long> Connection::longs(xcb_get_property_cookie_t asked, Atom type) {
    std::vector<unsigned long> values;
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, asked, &error);
    if (reply && reply->type == type && reply->format == 32) {
        const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so 16 bytes make 4 items. Widening does not extend the sign: a
        // stored -1 arrives as 4294967295.
        values.assign(items, items + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(error);
    return values;
}

std::uint64_t requests_sent() {
    std::uint64_t sent = 0;
    auto done = with_connection([&](Connection& c) {
        XFlush(c.display);  // brings Xlib's count up to what went out through XCB
        // XNextRequest gives the number the next request will get, so 58 means 57 were sent, those
        // of connect() included.
        sent = XNextRequest(c.display) - 1;
    });
    return done ? sent : 0;
}

std::expected<void, std::string> with_connection(const std::function<void(Connection&)>& work) {
    // Held through both opening and work, so the Connection reference must not be used after work
    // returns.
    std::lock_guard lock(connection_mutex);
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    work(**connection);
    return {};
}

}  // namespace brivo::desktop::x11
