// Native file drops. WebKitGTK gives pages File objects without paths, so the shell
// takes a drag that carries "text/uri-list" itself, through the GTK drag signals of
// the webview: the paths of a drop are recorded as granted, then told to the page as
// "brivo://drag-drop" events: enter {paths, position}, over {position},
// drop {paths, position}, leave. Positions are in the view's own pixels (points).
// Drags without a file list are left to WebKit.
//
// GTK emits drag-leave right before drag-drop, so a leave is held back for one loop
// turn and dropped when the drop follows.
//
// A drop on a page that does not listen for drops yet (its window's first load, a
// load again after its web process ended) is held and told to the page once it
// listens: the user sees what a drop a minute later would do. GTK was told at once
// that the drop succeeded, so no drop may vanish: the drops held meanwhile become
// one, their paths in the order dropped, each once, at the newest drop's place; a
// window that goes for good with a drop still held says so (a warning, and the
// lost-drop handler, through which the pet tells the user). A drop that no page of
// the window could ever hear is refused: GTK is told it failed, and the log says
// so. Enter, over and leave only draw the page's hover, and are not held.
#include "shell/app_config.h"
#include "shell/granted_paths.h"
#include "shell/internal/shell_state.h"

#include "common/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace brivo::shell::detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";
constexpr std::string_view kDropEvent = "brivo://drag-drop";

GdkAtom uri_list_atom() {
    static GdkAtom atom = gdk_atom_intern_static_string("text/uri-list");
    return atom;
}

bool carries_files(GtkWidget* widget, GdkDragContext* context) {
    static GtkTargetList* targets = [] {
        static const GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
        return gtk_target_list_new(&entry, 1);
    }();
    return gtk_drag_dest_find_target(widget, context, targets) != GDK_NONE;
}

// Asked of the page last committed: a page whose web process died shows no address
// until it is loaded again, and a drop held for it must still be told to it then.
bool may_hear_drops(const ShellWindow& window) {
    return window_may_use(window.label, ShellFacility::EventListen, window.own_page);
}

// A drop may wait for the window's page when that page may hear it once it listens:
// the page last committed is one of the program's own, or none has committed yet (the
// window's first load, which can only be of its own page).
bool may_hold_drops(const ShellWindow& window) {
    return window_may_use(window.label, ShellFacility::EventListen, window.own_page || !window.committed);
}

void tell_page(ShellWindow& window, nlohmann::json payload) {
    if (!may_hear_drops(window)) return;
    deliver_event(window, kDropEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json position(const DropTracking& drop) { return {{"x", drop.x}, {"y", drop.y}}; }

bool page_listens_for_drops(const ShellWindow& window) { return window.listening.contains(kDropEvent); }

void tell_drop(ShellWindow& window, const std::vector<std::string>& paths, int x, int y) {
    tell_page(window, {{"type", "drop"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
}

void hold_drop(ShellWindow& window, const std::vector<std::string>& paths, int x, int y) {
    if (!window.held_drop) window.held_drop = HeldDrop{};
    HeldDrop& held = *window.held_drop;
    for (const auto& path : paths) {
        if (std::find(held.paths.begin(), held.paths.end(), path) == held.paths.end()) held.paths.push_back(path);
    }
    held.x = x;
    held.y = y;
    log_info(kLog, "{} file lasciati su {} prima che la pagina li ascolti: li tengo per lei ({} in attesa)",
             paths.size(), window.label, held.paths.size());
}

void reset(DropTracking& drop) {
    if (drop.leave_source != 0) g_source_remove(drop.leave_source);
    drop = DropTracking{};
}

std::vector<std::string> local_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (uris == nullptr) return paths;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!carries_files(widget, context)) return FALSE;
    auto& window = *static_cast<ShellWindow*>(data);
    auto& drop = window.drop;
    if (drop.leave_source != 0) {
        g_source_remove(drop.leave_source);
        drop.leave_source = 0;
    }
    const bool moved = drop.x != x || drop.y != y;
    drop.x = x;
    drop.y = y;
    if (!drop.data_requested) {
        // The paths come with the data; the page hears "enter" once they arrive.
        drop.data_requested = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (drop.active && moved) {
        tell_page(window, {{"type", "over"}, {"position", position(drop)}});
    }
    const GdkDragAction offered = gdk_drag_context_get_actions(context);
    gdk_drag_status(context, (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(context),
                    time);
    return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!carries_files(widget, context)) return FALSE;
    auto& drop = static_cast<ShellWindow*>(data)->drop;
    if (drop.leave_source != 0) {
        g_source_remove(drop.leave_source);
        drop.leave_source = 0;
    }
    drop.x = x;
    drop.y = y;
    drop.dropping = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    if (gtk_selection_data_get_target(selection) != uri_list_atom()) return;
    auto& window = *static_cast<ShellWindow*>(data);
    auto& drop = window.drop;
    if (!drop.data_requested && !drop.dropping) return;  // not a drag of ours
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto paths = local_paths(selection);
    if (!drop.active) {
        drop.active = true;
        drop.paths = paths;
        tell_page(window, {{"type", "enter"}, {"paths", drop.paths}, {"position", position(drop)}});
    }
    if (!drop.dropping) return;
    const bool listens = page_listens_for_drops(window) && may_hear_drops(window);
    if (!listens && !may_hold_drops(window)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        log_warn(kLog, "{} file lasciati su {} rifiutati: la sua pagina non può riceverli", paths.size(),
                 window.label);
        reset(drop);
        return;
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
    grant_dropped_paths(paths);
    if (listens) {
        log_debug(kLog, "{} file lasciati su {}", paths.size(), window.label);
        tell_drop(window, paths, drop.x, drop.y);
    } else {
        hold_drop(window, paths, drop.x, drop.y);
    }
    reset(drop);
}

gboolean leave_later(gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    window.drop.leave_source = 0;
    if (!window.drop.dropping) {
        const bool told_enter = window.drop.active;
        reset(window.drop);
        if (told_enter) tell_page(window, {{"type", "leave"}});
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto& drop = static_cast<ShellWindow*>(data)->drop;
    if (!drop.data_requested) return;  // WebKit's own drag
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (drop.leave_source == 0) drop.leave_source = g_idle_add(leave_later, data);
}

ShellWindow* window_of(GdkWindow* toplevel) {
    for (auto& [label, window] : state().windows) {
        if (gtk_widget_get_window(GTK_WIDGET(window->window)) == toplevel) return window.get();
    }
    return nullptr;
}

// GTK looks for the widget under a drag from the window's place as GDK last heard it.
// A window the program placed can keep an old place there (GDK still has the place
// the window was made at when the window manager's word on the move never came), and
// then every drag over it misses its widgets and each drop is refused. The X server's
// own place of the window is asked instead, and the drag's root position shifted by
// the difference, so that GTK finds the widget that is really under the pointer.
//
// A window can also move away from under a drag that rests (the pet walks on while
// the pointer stays still): the drag's last place is then beside it when the button
// goes up. The source drops on it all the same, since the window took the drag there
// and the drag's cursor told the user so, but GTK would find no widget at that place
// and refuse the drop. Such a drop lands where the window's view last heard the drag.
void align_drag_with_window(GdkEvent* event) {
    GdkWindow* toplevel = event->dnd.window;
    if (toplevel == nullptr || gdk_window_get_window_type(toplevel) != GDK_WINDOW_TOPLEVEL) return;
    gint heard_x = 0, heard_y = 0, real_x = 0, real_y = 0;
    gdk_window_get_position(toplevel, &heard_x, &heard_y);
    gdk_window_get_origin(toplevel, &real_x, &real_y);
    gint x = event->dnd.x_root - real_x;
    gint y = event->dnd.y_root - real_y;
    const bool beside = x < 0 || y < 0 || x >= gdk_window_get_width(toplevel) || y >= gdk_window_get_height(toplevel);
    if (beside && event->type == GDK_DROP_START) {
        const ShellWindow* window = window_of(toplevel);
        if (window != nullptr && window->drop.data_requested) {
            gtk_widget_translate_coordinates(GTK_WIDGET(window->view), GTK_WIDGET(window->window), window->drop.x,
                                             window->drop.y, &x, &y);
        }
    }
    event->dnd.x_root = static_cast<gshort>(heard_x + x);
    event->dnd.y_root = static_cast<gshort>(heard_y + y);
}

void handle_event(GdkEvent* event, gpointer) {
    if (event->type == GDK_DRAG_MOTION || event->type == GDK_DROP_START) align_drag_with_window(event);
    gtk_main_do_event(event);
}

}  // namespace

void tell_held_drop(ShellWindow& window) {
    if (!window.held_drop) return;
    const HeldDrop held = std::move(*window.held_drop);
    window.held_drop.reset();
    log_debug(kLog, "{} file lasciati prima su {}: ora alla pagina", held.paths.size(), window.label);
    tell_drop(window, held.paths, held.x, held.y);
}

void lose_held_drop(ShellWindow& window) {
    if (!window.held_drop) return;
    const std::size_t lost = window.held_drop->paths.size();
    window.held_drop.reset();
    log_warn(kLog, "{} file lasciati su {} persi: la finestra si è chiusa prima che la pagina li ascoltasse", lost,
             window.label);
    if (const auto& handler = state().lost_drop_handler) handler(window.label, lost);
}

void connect_drops(ShellWindow& window) {
    static const bool handler_set = [] {
        gdk_event_handler_set(handle_event, nullptr, nullptr);
        return true;
    }();
    (void)handler_set;
    g_signal_connect(window.view, "drag-motion", G_CALLBACK(on_motion), &window);
    g_signal_connect(window.view, "drag-drop", G_CALLBACK(on_drop), &window);
    g_signal_connect(window.view, "drag-data-received", G_CALLBACK(on_data), &window);
    g_signal_connect(window.view, "drag-leave", G_CALLBACK(on_leave), &window);
}

}  // namespace brivo::shell::detail

namespace brivo::shell {

void set_lost_drop_handler(std::function<void(const std::string& label, std::size_t paths)> handler) {
    (void)detail::on_main_result([handler = std::move(handler)]() mutable -> ShellResult<void> {
        detail::state().lost_drop_handler = std::move(handler);
        return {};
    });
}

}  // namespace brivo::shell
