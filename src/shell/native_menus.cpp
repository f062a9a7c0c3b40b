/*
 * Builds the tray's menu and the context menus from MenuEntry lists, and reads entries back from
 * the live GTK widgets. The public functions hop to the main thread through on_main_result, so the
 * two records, tray and popup, need no lock. An item carries its id as object data, and its
 * "activate" signal passes that id to the menu's MenuActivation. The tray is built once, and the
 * calls that change its items fail before that; a context menu is made anew for each request and
 * destroyed from an idle callback after it closes.
 */
#include "shell/native_menus.h"

#include "shell/internal/main_hop.h"
#include "shell/internal/shell_state.h"
#include "shell/internal/tray_indicator.h"

#include <X11/Xlib.h>
#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <map>
#include <memory>

namespace brivo::shell {
namespace {

constexpr const char* kIdKey = "brivo-menu-id";
constexpr const char* kHandlerKey = "brivo-menu-handler";
constexpr int kTrayIconSize = 36;

ShellError menu_error(std::string text) { return ShellError{ShellErrorCode::Menu, std::move(text)}; }

// Main thread only, like everything below.
struct Tray {
    GtkMenu* menu = nullptr;
    // This reference keeps the item, with its label, state and handler, alive while it is out of
    // the menu.
    GtkWidget* kept = nullptr;  // one reference of ours, in the menu or not
    // Finds an item by its id. Separators are left out, and the kept item is in here even while
    // the menu does not show it, so its label and state can be changed at any time after the
    // build.
    std::map<std::string, GtkWidget*, std::less<>> items;
    MenuActivation on_activate;
};
Tray tray;

struct Popup {
    GtkWidget* menu = nullptr;
};
Popup popup;

// Gives an empty string for a widget without an id, such as a separator.
std::string item_id(GtkWidget* widget) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kIdKey));
    return id ? id : "";
}

void activated(GtkMenuItem* item, gpointer data) {
    const auto* activation = static_cast<const MenuActivation*>(data);
    // An empty MenuActivation is allowed: the click then does nothing, where calling it would
    // throw.
    if (*activation) (*activation)(item_id(GTK_WIDGET(item)));
}

// A shown item; the activation must outlive it.
GtkWidget* make_item(const MenuEntry& entry, const MenuActivation* activation) {
    GtkWidget* widget = nullptr;
    if (entry.separator) {
        widget = gtk_separator_menu_item_new();
    } else {
        // Plain labels: no markup, no mnemonics.
        if (entry.checked) {
            // The optional decides the kind of item and its value the tick: a checked of false
            // gives an unticked check item, an unset one a plain item.
            widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
            // Set before the handler is connected below: a change of state emits "activate", which
            // would otherwise run the action while the menu is still being built.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *entry.checked);
        } else {
            widget = gtk_menu_item_new_with_label(entry.label.c_str());
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(entry.id.c_str()), g_free);
        const gulong handler = g_signal_connect(widget, "activate", G_CALLBACK(activated),
                                                const_cast<MenuActivation*>(activation));
        // The handler's id is kept on the item so that set_tray_item_checked can block exactly
        // this handler.
        g_object_set_data(G_OBJECT(widget), kHandlerKey, GSIZE_TO_POINTER(handler));
    }
    gtk_widget_show(widget);
    return widget;
}

// Reads the widget's present state, not the entry it was made from, so a tick the user flipped or
// a label changed since shows up. The separator test comes first because a separator is a
// GtkMenuItem too and would pass for a plain item with an empty id.
MenuEntry entry_of(GtkWidget* widget) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) return MenuEntry{"", "", true, std::nullopt, true};
    MenuEntry entry;
    entry.id = item_id(widget);
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    entry.label = label ? label : "";
    entry.enabled = gtk_widget_get_sensitive(widget);
    if (GTK_IS_CHECK_MENU_ITEM(widget)) entry.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    return entry;
}

std::vector<MenuEntry> entries_of(GtkWidget* menu) {
    std::vector<MenuEntry> entries;
    if (!menu) return entries;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) entries.push_back(entry_of(GTK_WIDGET(child->data)));
    // The list belongs to us but the widgets in it stay the menu's, so only the list is freed.
    g_list_free(children);
    return entries;
}

// Ask this only once the tray exists: without a menu, an item that has no parent would compare
// equal to null and count as being inside.
bool in_tray_menu(GtkWidget* widget) { return gtk_widget_get_parent(widget) == GTK_WIDGET(tray.menu); }

ShellResult<GtkWidget*> tray_item(std::string_view id) {
    if (!tray.menu) return std::unexpected(menu_error("there is no tray"));
    const auto found = tray.items.find(id);
    if (found == tray.items.end()) return std::unexpected(menu_error(fmt::format("the tray has no item {}", id)));
    return found->second;
}

// Checks in two steps. The file's header gives format and size cheaply, so a 48 × 48 PNG or a 36 ×
// 36 JPEG is turned away there; then the whole image is decoded once, because a file cut short can
// still have a good header.
std::expected<void, std::string> check_tray_icon(const std::filesystem::path& icon) {
    gint width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(icon.c_str(), &width, &height);
    if (!format) return std::unexpected(fmt::format("the icon {} cannot be read", icon.string()));
    gchar* name = gdk_pixbuf_format_get_name(format);
    const bool png = name && std::strcmp(name, "png") == 0;
    g_free(name);
    if (!png || width != kTrayIconSize || height != kTrayIconSize) {
        return std::unexpected(fmt::format("the icon {} is not a {} × {} PNG", icon.string(), kTrayIconSize, kTrayIconSize));
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.c_str(), &error);
    if (!pixbuf) {
        std::string text = error ? error->message : "unreadable";
        g_clear_error(&error);
        return std::unexpected(fmt::format("the icon {} cannot be loaded: {}", icon.string(), text));
    }
    g_object_unref(pixbuf);
    return {};
}

bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // By the system tray protocol, a tray manager owns a selection named after its screen, such as
    // _NET_SYSTEM_TRAY_S0 for screen 0. No owner means that no such tray is running.
    const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
    const Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
}

gboolean destroy_menu_later(gpointer menu) {
    // popup_menu may have put a newer menu in the record between the close and this callback; that
    // one must stay.
    if (popup.menu == menu) popup.menu = nullptr;
    gtk_widget_destroy(GTK_WIDGET(menu));
    // Gives back the reference popup_closed took, which kept the pointer valid until this turn.
    g_object_unref(menu);
    return G_SOURCE_REMOVE;
}

// An item's activation follows the menu's deactivation: the menu goes a loop turn later.
void popup_closed(GtkMenuShell* menu, gpointer) {
    g_object_ref(menu);
    g_idle_add(destroy_menu_later, menu);
}

// A press at the pointer over `window`, standing for the click that asked for the menu.
GdkEvent* trigger_event(GdkWindow* window) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = gtk_get_current_event_time();
    event->button.button = GDK_BUTTON_SECONDARY;
    if (pointer) {
        gdouble x = 0, y = 0;
        // The position is relative to `window`, as a real press would report it. Without a pointer
        // device the event keeps 0, 0 and no device.
        gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
        event->button.x = x;
        event->button.y = y;
        gdk_event_set_device(event, pointer);
    }
    return event;
}

}  // namespace

// Nothing is changed until the checks for an existing tray and for the icon have passed, so a
// refused build can be tried again with another icon.
ShellResult<void> build_tray(const TrayBuild& build) {
    return detail::on_main_result([build]() -> ShellResult<void> {
        if (tray.menu) return std::unexpected(menu_error("the tray is already built"));
        if (auto icon = check_tray_icon(build.icon); !icon) return std::unexpected(menu_error(icon.error()));

        // Static because the items hold a plain pointer to it for as long as they live, long after
        // this call has returned.
        static MenuActivation activation;
        activation = build.on_activate;
        GtkWidget* menu = gtk_menu_new();
        for (const MenuEntry& entry : build.entries) {
            GtkWidget* item = make_item(entry, &activation);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            if (!entry.separator) tray.items.emplace(entry.id, item);
        }
        GtkWidget* kept = make_item(build.kept, &activation);
        // A new widget's reference is floating; sinking it makes it ours. The item is not appended
        // here, so the tray starts without it until insert_tray_kept_item_at_top.
        g_object_ref_sink(kept);
        tray.items.emplace(build.kept.id, kept);
        tray.kept = kept;

        detail::start_tray_indicator({build.id, build.title, build.icon}, GTK_MENU(menu));
        tray.menu = GTK_MENU(menu);
        return {};
    });
}

// A main loop that does not answer in time reads as no tray.
bool tray_built() {
    auto built = detail::on_main_result([]() -> ShellResult<bool> { return tray.menu != nullptr; });
    return built && *built;
}

std::vector<MenuEntry> tray_entries() {
    auto entries = detail::on_main_result(
        []() -> ShellResult<std::vector<MenuEntry>> { return entries_of(tray.menu ? GTK_WIDGET(tray.menu) : nullptr); });
    return entries ? *entries : std::vector<MenuEntry>{};
}

// Gives the item only while it is out of the menu; once inserted it is among tray_entries instead.
std::optional<MenuEntry> tray_kept_item() {
    auto kept = detail::on_main_result([]() -> ShellResult<std::optional<MenuEntry>> {
        if (!tray.kept || in_tray_menu(tray.kept)) return std::nullopt;
        return entry_of(tray.kept);
    });
    return kept ? *kept : std::nullopt;
}

ShellResult<void> set_tray_item_label(std::string_view id, const std::string& label) {
    // The id is copied into a string because the callback must not depend on the storage behind
    // the caller's view.
    return detail::on_main_result([id = std::string(id), label]() -> ShellResult<void> {
        auto item = tray_item(id);
        if (!item) return std::unexpected(item.error());
        gtk_menu_item_set_label(GTK_MENU_ITEM(*item), label.c_str());
        return {};
    });
}

ShellResult<void> set_tray_item_enabled(std::string_view id, bool enabled) {
    return detail::on_main_result([id = std::string(id), enabled]() -> ShellResult<void> {
        auto item = tray_item(id);
        if (!item) return std::unexpected(item.error());
        gtk_widget_set_sensitive(*item, enabled);
        return {};
    });
}

ShellResult<void> set_tray_item_checked(std::string_view id, bool checked) {
    return detail::on_main_result([id = std::string(id), checked]() -> ShellResult<void> {
        auto item = tray_item(id);
        if (!item) return std::unexpected(item.error());
        if (!GTK_IS_CHECK_MENU_ITEM(*item)) return std::unexpected(menu_error(fmt::format("{} is not a check item", id)));
        // GTK activates a check item whose state changes: the action must not run.
        const auto handler = static_cast<gulong>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(*item), kHandlerKey)));
        // GTK emits the signal inside the set_active call, so blocking around that one line is
        // enough, and a later click reaches the handler again.
        g_signal_handler_block(*item, handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(*item), checked);
        g_signal_handler_unblock(*item, handler);
        return {};
    });
}

ShellResult<void> insert_tray_kept_item_at_top() {
    return detail::on_main_result([]() -> ShellResult<void> {
        if (!tray.menu || !tray.kept) return std::unexpected(menu_error("there is no tray"));
        // A widget can have one parent only, so an item already in the menu is left where it is
        // and the call still succeeds.
        if (!in_tray_menu(tray.kept)) gtk_menu_shell_insert(GTK_MENU_SHELL(tray.menu), tray.kept, 0);
        return {};
    });
}

ShellResult<void> remove_tray_kept_item() {
    return detail::on_main_result([]() -> ShellResult<void> {
        if (!tray.menu || !tray.kept) return std::unexpected(menu_error("there is no tray"));
        // The menu drops its reference on removal; the one taken in build_tray keeps the item for
        // the next insert. Removing it when it is already out succeeds without a change.
        if (in_tray_menu(tray.kept)) gtk_container_remove(GTK_CONTAINER(tray.menu), tray.kept);
        return {};
    });
}

// Either way of showing an icon counts: an indicator registered with a host, or an XEmbed tray on
// the X11 screen.
bool tray_icon_shown() {
    auto shown = detail::on_main_result(
        []() -> ShellResult<bool> { return tray.menu && (detail::tray_indicator_connected() || xembed_tray_present()); });
    return shown && *shown;
}

// Returns once the menu has been asked to open, without waiting for a choice; the choice comes
// later through `on_activate`.
ShellResult<void> popup_menu(std::string_view label, const std::vector<MenuEntry>& entries,
                             MenuActivation on_activate) {
    return detail::on_main_result([label = std::string(label), entries, on_activate]() -> ShellResult<void> {
        detail::ShellWindow* window = detail::find_window(label);
        if (!window || !window->window) return std::unexpected(ShellError{ShellErrorCode::WindowNotFound, label});
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window));
        if (!native) return std::unexpected(ShellError{ShellErrorCode::NoNativeWindow, label});
        // Closing the old menu runs popup_closed, which puts off its destruction to an idle
        // callback. By then the record below holds the new menu, and destroy_menu_later leaves it
        // alone.
        if (popup.menu) gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup.menu));

        GtkWidget* menu = gtk_menu_new();
        auto* activation = new MenuActivation(std::move(on_activate));
        // The menu owns the activation, so the pointer its items hold stays good until the menu
        // itself is freed.
        g_object_set_data_full(G_OBJECT(menu), "brivo-activation", activation,
                               [](gpointer data) { delete static_cast<MenuActivation*>(data); });
        for (const MenuEntry& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(entry, activation));
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window->window), nullptr);
        g_signal_connect(menu, "deactivate", G_CALLBACK(popup_closed), nullptr);
        popup.menu = menu;
        GdkEvent* event = trigger_event(native);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
        gdk_event_free(event);
        return {};
    });
}

std::vector<MenuEntry> open_popup_entries() {
    auto entries = detail::on_main_result([]() -> ShellResult<std::vector<MenuEntry>> {
        // A closed menu stays in the record until its idle callback runs; it is hidden by then, so
        // it is not reported as open.
        if (!popup.menu || !gtk_widget_get_visible(popup.menu)) return std::vector<MenuEntry>{};
        return entries_of(popup.menu);
    });
    return entries ? *entries : std::vector<MenuEntry>{};
}

// `menu` is "tray" or "popup"; any other name is an error. The item's own "activate" signal is
// raised, so the same action runs as for a click.
ShellResult<void> activate_menu_item(std::string_view menu, std::string_view id) {
    return detail::on_main_result([menu = std::string(menu), id = std::string(id)]() -> ShellResult<void> {
        if (menu == "tray") {
            auto item = tray_item(id);
            if (!item) return std::unexpected(item.error());
            gtk_menu_item_activate(GTK_MENU_ITEM(*item));
            return {};
        }
        if (menu != "popup") return std::unexpected(menu_error(fmt::format("no menu {}", menu)));
        if (!popup.menu) return std::unexpected(menu_error("no context menu is open"));
        GList* children = gtk_container_get_children(GTK_CONTAINER(popup.menu));
        GtkWidget* found = nullptr;
        for (GList* child = children; child; child = child->next) {
            if (item_id(GTK_WIDGET(child->data)) == id) found = GTK_WIDGET(child->data);
        }
        g_list_free(children);
        if (!found) return std::unexpected(menu_error(fmt::format("the context menu has no item {}", id)));
        // TRUE closes the menu along with the activation, so popup_closed runs and the menu is
        // cleaned up as after a real choice.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(popup.menu), found, TRUE);
        return {};
    });
}

}  // namespace brivo::shell
