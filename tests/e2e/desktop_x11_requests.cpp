/*
 * Makes X11 requests straight through Xlib. Each of the two request functions opens a connection,
 * sends one synthetic event and closes again, while OwnWindow keeps its connection open for as
 * long as its window should exist. A true result means that the event was sent, not that anyone
 * acted on it, so callers have to wait for the effect.
 */
#include "desktop_x11_requests.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace brivo::e2e {

bool request_fullscreen(std::uint64_t window, bool on) {
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;  // a request from an application
    // A window manager listens on the root window with these masks, so the event goes there and
    // not to the window itself.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

bool tell_window_place(const std::string& display_name, std::uint64_t window, int x, int y, int width, int height) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = static_cast<Window>(window);
    event.xconfigure.window = static_cast<Window>(window);
    event.xconfigure.x = x;
    event.xconfigure.y = y;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    XSendEvent(display, static_cast<Window>(window), False, StructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

OwnWindow::OwnWindow() {
    ::Display* x = XOpenDisplay(nullptr);
    // Without a display id() stays 0 and viewable() gives false.
    if (!x) return;
    display_ = x;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 300, 300, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    // Xlib reads format 32 data as an array of long, even where long has 64 bits, hence the type
    // of pid.
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(x, window);
    XSync(x, False);
    id_ = window;
}

bool OwnWindow::viewable() const {
    if (!display_) return false;
    auto* x = static_cast<::Display*>(display_);
    XWindowAttributes attributes{};
    // IsViewable also needs each ancestor mapped, so a window inside a frame that is still hidden
    // does not count.
    return XGetWindowAttributes(x, static_cast<Window>(id_), &attributes) && attributes.map_state == IsViewable;
}

OwnWindow::~OwnWindow() {
    if (!display_) return;
    auto* x = static_cast<::Display*>(display_);
    XDestroyWindow(x, static_cast<Window>(id_));
    XCloseDisplay(x);
}

}  // namespace brivo::e2e
