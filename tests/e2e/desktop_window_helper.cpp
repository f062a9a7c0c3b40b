// A window of another program for the end-to-end tests: maps one window where
// it is asked to, prints its X id once the window is shown, and keeps it until
// killed. SIGUSR1 asks the window manager to make it full screen, SIGUSR2 to
// leave full screen.
//
//   desktop_window_helper X Y WIDTH HEIGHT [--undecorated] [--dock-bottom N]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t wanted_fullscreen = -1;  // -1: no request pending

void on_signal(int number) { wanted_fullscreen = number == SIGUSR1 ? 1 : 0; }

// The EWMH request a pager would send: _NET_WM_STATE add (1) or remove (0) FULLSCREEN.
void request_fullscreen(Display* display, Window root, Window window, bool on) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, on_signal);
    std::signal(SIGUSR2, on_signal);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [--undecorated] [--dock-bottom N]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    bool undecorated = false;
    long dock_bottom = 0;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--undecorated") == 0) undecorated = true;
        if (std::strcmp(argv[i], "--dock-bottom") == 0 && i + 1 < argc) dock_bottom = std::atol(argv[++i]);
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) return 3;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, 0xffffff);
    XStoreName(display, window, "brivo-e2e-window");

    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(display, window, &hints);

    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (undecorated) {
        const unsigned long motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
        const Atom motif_hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        XChangeProperty(display, window, motif_hints, motif_hints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    if (dock_bottom > 0) {
        const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        // left, right, top, bottom, then the start and end of each edge's span.
        const unsigned long strut[12] = {0, 0, 0, static_cast<unsigned long>(dock_bottom), 0, 0, 0, 0, 0, 0,
                                         0, width - 1};
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    }

    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    for (;;) {
        if (const int wanted = wanted_fullscreen; wanted >= 0) {
            wanted_fullscreen = -1;
            request_fullscreen(display, root, window, wanted == 1);
        }
        if (XPending(display) == 0) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            ::poll(&ready, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("%lu\n", window);
            std::fflush(stdout);
        }
    }
}
