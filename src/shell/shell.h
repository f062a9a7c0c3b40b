// The application shell: GTK 3 windows with one WebKitGTK webview each, the pages
// served from the embedded assets under brivo://app/, the page bridge, events to
// pages, native drops and window operations by label.
//
// Threads: start_shell runs on the GTK main thread. Every other function may be
// called from any thread: it runs inline on the main thread, and elsewhere queues the
// work there and waits for it (at most a few seconds, then a time-out error).
// No GTK or WebKit types appear here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::shell {

enum class ShellErrorCode { WindowNotFound, LabelInUse, MainLoopTimeout, NotStarted, NoNativeWindow, Menu };

struct ShellError {
    ShellErrorCode code;
    std::string detail;  // the label, or the underlying reason
    std::string text() const;
};

template <typename T>
using ShellResult = std::expected<T, ShellError>;

struct ShellOptions {
    // Website data goes to "webview" and caches to "cache" in this folder.
    std::filesystem::path data_folder;
    // The display draws without a graphics card: every window draws with cairo
    // instead of WebKit's GL compositing, which then runs in a software renderer that
    // costs more and has taken web processes down with it, but the pet's, the
    // bubble's, the ask card's and the chat bar's (composited_without_gpu). Those
    // stay composited: their parts move and fade over a transparent background, which
    // cairo drawing does not clear (see create_window); the caller has WebKit paint
    // their layers on the CPU then.
    bool software_drawing = false;
};

// Builds the web context (scheme, data folders) and creates the declared windows,
// hidden, each loading its page. Main thread only, after gtk_init.
ShellResult<void> start_shell(const ShellOptions& options);
bool shell_started();

// Builds a declared window again, hidden, loading its page, when it is gone (a page
// that died too often closes its window); nothing when it exists. One closed after
// its page died drawing with GL draws without it from then on.
ShellResult<void> restore_declared_window(std::string_view label);

// A drop held for a page that never came to listen is lost when its window closes:
// `handler` hears the window's label and how many paths were lost, on the main
// thread, and must not wait for other threads.
void set_lost_drop_handler(std::function<void(const std::string& label, std::size_t paths)> handler);

// Sends an event to every window whose access row holds event listening; each page
// dispatches it to the handlers it registered for `name`. `payload_json` is the
// payload as JSON text. Delivered on the main thread, always queued (from the main
// thread too), so events reach the pages in the order they were sent; a failed
// delivery is logged as a warning and dropped.
void emit_event(std::string_view name, std::string payload_json);

// A window built on demand (the ask, preview, chat and PDF windows).
struct WindowBuild {
    std::string label;
    std::string page;   // relative to the page root ("ask.html")
    std::string title;
    double width = 0;   // inner size, points
    double height = 0;
    // Top-left corner in points; none: centred on the screen.
    std::optional<std::pair<double, double>> position;
    // Transparent, undecorated, above others, out of the task bar and pager, fixed
    // size, like the bubble; otherwise an ordinary decorated, resizable window.
    bool floating = false;
    // Takes the keyboard focus once shown; otherwise it is shown without (a click
    // still focuses it).
    bool focus = false;
    // Runs on the main thread when the window is destroyed, whoever closed it.
    std::function<void()> on_destroyed;
    // Its page moves, fades or repaints parts over its clear background (a floating
    // window): without a graphics card it stays composited all the same.
    bool composited_without_gpu = false;
};

// One attempt: builds the window, places it and shows it. LabelInUse while a window
// with the label still exists (a closing one may linger a moment: callers retry,
// see pet_state/window_builds.h).
ShellResult<void> build_window(const WindowBuild& build);

// Window operations by label.
bool window_exists(std::string_view label);
// The window's X11 id (every declared window is realized at start, shown or not).
ShellResult<std::uint64_t> window_xid(std::string_view label);
// True while the window is shown (asked to be on the screen, even while it waits for
// its page's first picture), false while hidden.
ShellResult<bool> window_visible(std::string_view label);
// Device pixels per point of the window's screen.
ShellResult<double> window_scale(std::string_view label);
// True once the window's page has asked to listen for `event` since its page last
// began to load: an event sent before then finds no handler and is lost.
bool page_listens(std::string_view label, std::string_view event);
ShellResult<void> show_window(std::string_view label);
ShellResult<void> hide_window(std::string_view label);
ShellResult<void> focus_window(std::string_view label);
ShellResult<void> unminimize_window(std::string_view label);
// A close request, as the user's click on the close button makes one.
ShellResult<void> close_window(std::string_view label);
ShellResult<void> set_window_title(std::string_view label, std::string_view title);
// Inner size and top-left position, in points.
ShellResult<void> set_window_size(std::string_view label, double width, double height);
ShellResult<void> move_window(std::string_view label, double x, double y);
// Both at once: the size and the position reach the window manager in one loop turn.
ShellResult<void> set_window_geometry(std::string_view label, double width, double height, double x, double y);
// Lets the mouse through the window (an empty input shape) or takes it again.
ShellResult<void> set_ignore_cursor_events(std::string_view label, bool ignore);
// Runs `script` in the window's page without waiting for its result; fails when the
// window does not exist.
ShellResult<void> evaluate_script(std::string_view label, std::string script);

}  // namespace brivo::shell
