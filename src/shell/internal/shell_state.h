// The shell's main-thread state: the web context and the windows by label.
// Everything here is touched on the GTK main thread only.
#pragma once

#include "shell/internal/main_hop.h"
#include "shell/page_deaths.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brivo::shell::detail {

inline constexpr const char* kPageOrigin = "brivo://app";
inline constexpr const char* kPageRoot = "brivo://app/";
inline constexpr const char* kChannelName = "brivo";

// The pointer press a page's start-dragging call continues from.
struct LastPress {
    bool known = false;
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
};

// A native drag in progress over the webview.
struct DropTracking {
    bool active = false;            // enter was told to the page
    bool dropping = false;          // the drop's data has been asked for
    bool data_requested = false;    // the motion's data request is on its way
    std::vector<std::string> paths; // known once the data arrived
    int x = 0;
    int y = 0;
    guint leave_source = 0;         // a deferred leave, cancelled by a drop
};

// A drop that came while the page did not listen for drops yet (still loading, or
// loading again after its web process ended): told to the page once it listens.
struct HeldDrop {
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;
};

struct ShellWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool declared = false;
    bool fixed_size = false;  // only the program changes its size (see pin_window_size)
    bool ignore_cursor = false;
    bool close_handled = false;  // the settings window's first close request was seen
    // Events the page asked to listen for since its page last began to load.
    std::set<std::string, std::less<>> listening;
    // The page last committed is one of the program's own; kept while a page whose web
    // process died waits to load again (the view shows no address meanwhile).
    bool own_page = false;
    bool committed = false;  // a page has committed in this view: its first load is past that
    LastPress press;
    DropTracking drop;
    std::optional<HeldDrop> held_drop;
    bool pet = false;  // the pet's window: it tries without GL before it gives up
    // How the page draws: WebKit's GL compositing, or cairo alone.
    bool gl_compositing = true;
    // The window is shown only once its page listens for this event (its first
    // picture is drawn then); empty: shown when asked.
    std::string shown_after_event;
    bool show_waiting = false;  // asked to show, waiting for the page
    guint show_limit_source = 0;
    // WebKit's own context menu: how often it was asked for, and shown (the test probe).
    struct {
        int asked = 0;
        int shown = 0;
    } context_menus;
};

struct ShellState {
    bool started = false;
    // No graphics card: every page draws with cairo instead of WebKit's GL, but those
    // of the windows composited_without_gpu.
    bool software_drawing = false;
    WebKitWebContext* context = nullptr;
    std::filesystem::path data_folder;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
    // Labels whose window the death policy closed while its page drew with GL: a
    // window built again under one (declared or on demand) draws without it.
    std::set<std::string, std::less<>> closed_drawing_with_gl;
    // The deaths of every label's pages, kept when its window goes.
    PageDeathRecords deaths;
    // Hears a held drop lost with its window (set_lost_drop_handler).
    std::function<void(const std::string&, std::size_t)> lost_drop_handler;
};

ShellState& state();
ShellWindow* find_window(std::string_view label);

// The labels of the windows that exist, readable from any thread without a hop to
// the main loop (the pet asks several of them on every frame of a walk). The main
// thread adds a label when it creates the window and removes it when it goes.
void note_label_open(const std::string& label, bool open);
bool label_open(std::string_view label);
ShellWindow* window_for_view(WebKitWebView* view);

// What a new window looks like.
struct WindowSpec {
    std::string label;
    std::string page;  // relative to the page root, may carry "#fragment"
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<std::pair<double, double>> min_size;
    bool declared_style = false;  // transparent, frameless, above, sticky, unfocusable
    bool accept_focus = false;    // with declared_style: a click may still focus it
    bool resizable = true;
    bool incognito = false;
    bool pet = false;
    bool without_gl = false;  // draws with cairo alone from its first load
    // Stays composited without a graphics card (ShellOptions::software_drawing).
    bool composited_without_gpu = false;
    // Empty: shown when asked; else the event the page listens for once its first
    // picture is drawn (see ShellWindow::shown_after_event).
    std::string shown_after_event;
};

// Creates the window with its webview and starts loading its page; hidden.
ShellResult<ShellWindow*> create_window(const WindowSpec& spec);

// True for a view showing one of the program's own pages.
bool shows_own_page(WebKitWebView* view);

// The web context with the brivo scheme and the explicit data folders.
WebKitWebContext* make_web_context(const std::filesystem::path& data_folder);

// Installs the page bridge and its message handler into a new view's content manager.
WebKitUserContentManager* make_content_manager();
void connect_page_calls(ShellWindow& window);

// Native drops on the view, told to the page after granting the paths.
void connect_drops(ShellWindow& window);
// The page has begun to listen for drops: a drop held for it is told now.
void tell_held_drop(ShellWindow& window);
// The window goes for good: a drop still held for its page is lost, and said so.
void lose_held_drop(ShellWindow& window);

// WebKit's own context menu: only a text field's editing items are kept.
void connect_context_menu(ShellWindow& window);

// A page whose web process ended is loaded again, within limits (page_deaths.h).
void connect_page_recovery(ShellWindow& window);
// From now on the page draws with cairo alone, not WebKit's GL compositing (the
// next load of the page follows it).
void draw_without_gl(ShellWindow& window);

// Shows the window, or, for one shown after its page's first picture, as soon as
// the page is ready (a few seconds at most). hide_now cancels a waiting show.
void show_when_ready(ShellWindow& window);
void hide_now(ShellWindow& window);
// The page began to listen for `event`.
void page_began_listening(ShellWindow& window, const std::string& event);

// Evaluates a script in the page; `on_failure` gets the reason when it throws.
void run_script(ShellWindow& window, const std::string& script,
                std::function<void(std::string)> on_failure = {});

// Delivers one event to one window's page.
void deliver_event(ShellWindow& window, std::string_view name, const std::string& payload_json);

// The page bridge, injected before any page script.
const char* bridge_script();

}  // namespace brivo::shell::detail
