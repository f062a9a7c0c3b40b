/*
 * Starts an X server, a session bus and, on request, openbox as child processes that share one
 * temporary folder for their logs and the bus socket. The order matters: the X server reports its
 * display number through a pipe, the bus is ready once its socket exists, and openbox comes last
 * because it is given the addresses of both. Each start is waited for, and a failure throws with
 * what the child wrote to stderr. The tests of one process reach a single instance through
 * shared_display, which can add openbox later, until end_shared_display destroys it.
 */
#include "support/display.h"

#include "support/wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace brivo::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Takes over PATH alone. DISPLAY, HOME and the bus address of the surrounding desktop are left
// out; start_openbox adds its own values for them.
std::vector<std::string> base_environment() {
    std::vector<std::string> env;
    if (const char* path = std::getenv("PATH")) env.push_back(fmt::format("PATH={}", path));
    return env;
}

// Reads what Xvfb writes to the -displayfd pipe: the display number and a line feed.
std::string read_display_number(int fd, Duration timeout) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline covers the whole read rather than each poll. An empty result tells the
        // constructor that no number came.
        if (left.count() <= 0) return {};
        pollfd ready{fd, POLLIN, 0};
        // A poll that timed out or was interrupted goes back to the deadline check.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[32];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return {};  // Xvfb ended without a display
        // The number may arrive in pieces, so the text grows until the line feed is in it: "9" and
        // then "9\n" give "99".
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

bool window_manager_running(const std::string& display_name) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    // With only_if_exists set, None means that no client of this server has named the property
    // yet, so no window manager can have announced itself.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success) {
            // A missing property, or one of another type, also returns Success, but with a count
            // of 0.
            found = count == 1;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(display);
    return found;
}

// True when the window manager lists `window` among the windows it manages.
bool managed(::Display* display, Window window) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    // The length is in 32-bit units, so up to 4096 windows of the list are read.
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
        found = std::find(windows, windows + count, window) != windows + count;
    }
    if (data) XFree(data);
    return found;
}

// openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its start is over, and
// a window mapped in between may never be managed (nor shown): a test's first
// window would then wait for ever. So the manager counts as ready once it manages
// a window of ours (and has let it go again); the request is repeated while the
// window stays unmanaged.
bool window_manager_manages_windows(const std::string& display_name, Duration timeout) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        XMapWindow(display, window);
        XSync(display, False);
        // Each map request gets 2 s to bring the window into the manager's list before it is sent
        // again; the outer loop ends at the overall deadline.
        const auto retry = std::chrono::steady_clock::now() + 2s;
        while (!(ready = managed(display, window)) && std::chrono::steady_clock::now() < retry)
            std::this_thread::sleep_for(10ms);
    }
    // Gone from the list before a test looks at the windows on the screen.
    XDestroyWindow(display, window);
    XSync(display, False);
    // A window that was never managed is not waited for, and the result is then false. Otherwise
    // the manager has to drop the window from its list as well before it counts as ready.
    ready = ready && eventually([&] { return !managed(display, window); }, 60s, 10ms);
    XCloseDisplay(display);
    return ready;
}

// Empty until shared_display fills it and again after end_shared_display; both go through this one
// slot.
std::unique_ptr<Display>& shared_slot() {
    static std::unique_ptr<Display> display;
    return display;
}

}  // namespace

Display::Display(const DisplayOptions& options) {
    char pattern[] = "/tmp/brivo-e2e-display-XXXXXX";
    // mkdtemp replaces the X's in place, so the array holds the real folder name afterwards.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;

    int pipe_fds[2];
    // Close-on-exec keeps both ends from leaking into children. Xvfb is told to write to
    // descriptor 3, so its launch has to hand it the write end under that number.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    xvfb_.emplace(Process::launch({
        .program = "Xvfb",
        .args = {"-displayfd", "3", "-screen", "0", options.screen, "-nolisten", "tcp", "-noreset"},
        .env = base_environment(),
        .stderr_path = folder_ / "xvfb.log",
        .pass_fd = pipe_fds[1],
    }));
    ::close(pipe_fds[1]);
    // Our copy of the write end is closed by now. If Xvfb dies, the read therefore meets the end
    // of the pipe at once instead of waiting out the 60 s.
    std::string number = read_display_number(pipe_fds[0], 60s);
    ::close(pipe_fds[0]);
    if (number.empty())
        throw std::runtime_error(fmt::format("Xvfb did not start: {}", xvfb_->stderr_text()));
    name_ = ":" + number;

    bus_address_ = fmt::format("unix:path={}", (folder_ / "bus").string());
    bus_.emplace(Process::launch({
        .program = "dbus-daemon",
        .args = {"--session", "--nofork", "--nopidfile", fmt::format("--address={}", bus_address_)},
        .env = base_environment(),
        .stderr_path = folder_ / "dbus.log",
    }));
    // The wait also ends when the daemon exits. The second check of running() then tells a real
    // start from a socket left by a daemon that has already gone.
    if (!eventually([&] { return fs::exists(folder_ / "bus") || !bus_->running(); }, 60s, 5ms) ||
        !bus_->running())
        throw std::runtime_error(fmt::format("dbus-daemon did not start: {}", bus_->stderr_text()));

    if (options.openbox) start_openbox();
}

void Display::start_openbox() {
    // shared_display calls this on a display that may have its openbox already.
    if (openbox_) return;
    auto env = base_environment();
    env.push_back("DISPLAY=" + name_);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    env.push_back("HOME=" + folder_.string());
    openbox_.emplace(Process::launch({
        .program = "openbox",
        .args = {"--sm-disable"},
        .env = env,
        .stderr_path = folder_ / "openbox.log",
    }));
    // Waits in two stages: first for the announcement, or the early end of openbox, and then for
    // proof that it manages a window.
    const bool announced =
        eventually([&] { return window_manager_running(name_) || !openbox_->running(); }, 60s, 10ms) &&
        openbox_->running();
    if (!announced || !window_manager_manages_windows(name_, 60s))
        throw std::runtime_error(fmt::format("openbox did not start: {}", openbox_->stderr_text()));
}

Display::~Display() {
    // openbox goes before the bus and the X server it was given. The folder goes last, since it
    // holds their logs and the socket, and the error code keeps a failed removal from throwing out
    // of the destructor.
    openbox_.reset();
    bus_.reset();
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// Lists only the processes that were started, so openbox is absent until start_openbox has run.
std::vector<pid_t> Display::pids() const {
    std::vector<pid_t> pids;
    for (const auto* process : {&xvfb_, &openbox_, &bus_})
        if (*process) pids.push_back((*process)->pid());
    return pids;
}

// The screen size counts only in the call that creates the display; a later call can add openbox
// but neither remove it nor resize the screen. The reference holds until end_shared_display, after
// which another call would start a new display.
Display& shared_display(const DisplayOptions& options) {
    auto& slot = shared_slot();
    if (!slot) slot = std::make_unique<Display>(options);
    if (options.openbox) slot->start_openbox();
    return *slot;
}

void end_shared_display() {
    shared_slot().reset();
}

}  // namespace brivo::e2e
