// Webview windows: creation with the properties of their kind, the navigation rule
// (nothing but brivo://app/ pages, no new windows) and the registry by label.
#include "shell/internal/geometry.h"
#include "shell/internal/shell_state.h"

#include "common/log.h"

#include <mutex>
#include <set>
#include <string_view>

namespace brivo::shell::detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";

bool is_own_uri(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(kPageRoot);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_own_uri(uri)) return FALSE;
    log_warn(kLog, "navigazione rifiutata: {}", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A page that begins to load has no handlers yet.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) window->listening.clear();
    if (event == WEBKIT_LOAD_COMMITTED) {
        window->own_page = shows_own_page(view);
        window->committed = true;
    }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->press = LastPress{true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                              event->time};
    return FALSE;
}

void delete_later(ShellWindow* window) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            delete static_cast<ShellWindow*>(data);
            return G_SOURCE_REMOVE;
        },
        window);
}

// The window is going away: its label is free again at once; the record itself
// goes on the next loop turn, after any signal still being emitted.
void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    lose_held_drop(*window);
    if (window->drop.leave_source != 0) g_source_remove(window->drop.leave_source);
    window->drop.leave_source = 0;
    if (window->show_limit_source != 0) g_source_remove(window->show_limit_source);
    window->show_limit_source = 0;
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view), window);
    auto& windows = state().windows;
    const auto it = windows.find(window->label);
    if (it != windows.end() && it->second.get() == window) {
        it->second.release();
        windows.erase(it);
        note_label_open(window->label, false);
    }
    log_debug(kLog, "finestra {} chiusa", window->label);
    delete_later(window);
}

// Transparent, frameless, above others, on every workspace, out of the task bar and
// pager, never the key window, fixed size.
void apply_declared_style(GtkWindow* window, WebKitWebView* view, const WindowSpec& spec) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, spec.accept_focus ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    pin_window_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<gint>(spec.width), static_cast<gint>(spec.height));
}

}  // namespace

ShellState& state() {
    static ShellState shell_state;
    return shell_state;
}

namespace {

struct OpenLabels {
    std::mutex mutex;
    std::set<std::string, std::less<>> labels;
};

OpenLabels& open_labels() {
    static OpenLabels open;
    return open;
}

}  // namespace

void note_label_open(const std::string& label, bool open) {
    auto& known = open_labels();
    std::lock_guard lock(known.mutex);
    if (open) {
        known.labels.insert(label);
    } else {
        known.labels.erase(label);
    }
}

bool label_open(std::string_view label) {
    auto& known = open_labels();
    std::lock_guard lock(known.mutex);
    return known.labels.contains(label);
}

ShellWindow* find_window(std::string_view label) {
    auto& windows = state().windows;
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

ShellWindow* window_for_view(WebKitWebView* view) {
    for (auto& [label, window] : state().windows) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

bool shows_own_page(WebKitWebView* view) { return is_own_uri(webkit_web_view_get_uri(view)); }

ShellResult<ShellWindow*> create_window(const WindowSpec& spec) {
    auto& shell = state();
    if (!shell.started || shell.context == nullptr) return std::unexpected(ShellError{ShellErrorCode::NotStarted, {}});
    if (find_window(spec.label) != nullptr) {
        return std::unexpected(ShellError{ShellErrorCode::LabelInUse, spec.label});
    }

    auto record = std::make_unique<ShellWindow>();
    record->label = spec.label;
    record->declared = spec.declared_style;
    record->fixed_size = spec.declared_style || !spec.resizable;

    WebKitUserContentManager* content = make_content_manager();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                                              "user-content-manager", content, "is-ephemeral",
                                              spec.incognito ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(spec.width), static_cast<gint>(spec.height));
    if (spec.declared_style) {
        apply_declared_style(window, view, spec);
    } else {
        gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    }
    if (spec.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(spec.min_size->first);
        geometry.min_height = static_cast<gint>(spec.min_size->second);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    record->window = window;
    record->view = view;
    record->shown_after_event = spec.shown_after_event;
    record->pet = spec.pet;
    ShellWindow* raw = record.get();
    // Drawing without a graphics card, the pet's, the bubble's, the ask card's and the
    // chat bar's windows keep GL compositing all the same. Drawn with cairo, WebKit
    // keeps its own copy of a page on a transparent background and paints each change
    // over it without clearing it first: a part that moves or fades off a clear pixel
    // stays there (the zzz become bars, a wagging tail a fan, a shorter line shows over
    // the longer one before it, a shadow or a border darkens at each repaint: the chat
    // bar's whenever its input is emptied). Composited, every frame
    // is drawn whole. A pet page that keeps dying still tries once without GL
    // (page_recovery.cpp): a trail is better than no pet. A window rebuilt without GL
    // (spec.without_gl) stays so.
    if ((shell.software_drawing && !spec.composited_without_gpu) || spec.without_gl) draw_without_gl(*raw);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
    connect_page_calls(*raw);
    connect_drops(*raw);
    connect_context_menu(*raw);
    connect_page_recovery(*raw);
    shell.windows.emplace(spec.label, std::move(record));
    note_label_open(spec.label, true);

    const std::string uri = std::string(kPageRoot) + spec.page;
    webkit_web_view_load_uri(view, uri.c_str());
    log_debug(kLog, "finestra {} creata ({})", spec.label, uri);
    return raw;
}

}  // namespace brivo::shell::detail
