#include "desktop/linux/x11_connection.h"

#include <X11/Xatom.h>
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
std::atomic<bool> error_trapped{false};
XErrorHandler previous_handler = nullptr;

int trap_errors(::Display* display, XErrorEvent* event) {
    if (display == trapped_display.load()) {
        error_trapped.store(true);
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

Atom intern(::Display* display, const char* name) {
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
    if (open_connection) return open_connection;
    // Harmless when GTK already made Xlib thread-safe (libX11 1.8 does it by itself).
    XInitThreads();
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        return std::unexpected(fmt::format("display X non raggiungibile ({})", name ? name : "DISPLAY non impostato"));
    }
    trapped_display.store(display);
    XErrorHandler before = XSetErrorHandler(trap_errors);
    if (before != trap_errors) previous_handler = before;
    auto* connection = new Connection;  // lives for the process
    connection->display = display;
    connection->root = DefaultRootWindow(display);
    connection->atoms = intern_atoms(display);
    open_connection = connection;
    return connection;
}

}  // namespace

void Connection::clear_errors() {
    XSync(display, False);
    error_trapped.store(false);
}

bool Connection::failed() {
    XSync(display, False);
    return error_trapped.load();
}

std::vector<unsigned long> Connection::longs(Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    clear_errors();
    const int status = XGetWindowProperty(display, window, property, 0, 65536, False, type, &actual_type, &format,
                                          &count, &after, &data);
    if (status == Success && !failed() && data && actual_type == type && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::expected<void, std::string> with_connection(const std::function<void(Connection&)>& work) {
    std::lock_guard lock(connection_mutex);
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    (*connection)->clear_errors();
    work(**connection);
    return {};
}

}  // namespace brivo::desktop::x11
