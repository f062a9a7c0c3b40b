#include "shell/internal/tray_indicator.h"

#include "common/log.h"

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace brivo::shell::detail {
namespace {

// The library looks for the host and connects to the session bus on two tasks of
// its own. On a busy machine the host can be found first: the library then asks it
// through a connection it does not have yet, and never registers with it (its item
// and menu are on the bus all the same). An item still unregistered a while after
// the host appeared is registered with the host here, as the library would.
constexpr guint kRegistrationPatienceSeconds = 15;
constexpr int kRegistrationsPerHost = 3;
constexpr const char* kHostName = "org.kde.StatusNotifierWatcher";
constexpr const char* kHostPath = "/StatusNotifierWatcher";
constexpr const char* kLog = "brivo_lib::shell";

struct Indicator {
    AppIndicator* item = nullptr;
    bool connected = false;  // registered by the library
    GDBusConnection* bus = nullptr;
    bool host_present = false;
    bool registered_here = false;
    int registrations_left = kRegistrationsPerHost;
    guint check = 0;
};
Indicator indicator;

void connection_changed(AppIndicator*, gboolean connected, gpointer) { indicator.connected = connected; }

// The item's object path, read from its menu's: "<item>/Menu".
std::string item_path() {
    GObject* server = nullptr;
    g_object_get(indicator.item, "dbus-menu-server", &server, nullptr);
    if (!server) return {};
    gchar* menu_path = nullptr;
    g_object_get(server, "dbus-object", &menu_path, nullptr);
    g_object_unref(server);
    std::string path = menu_path ? menu_path : "";
    g_free(menu_path);
    const auto menu = path.rfind("/Menu");
    return menu != std::string::npos && menu + 5 == path.size() ? path.substr(0, menu) : std::string();
}

void registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        indicator.registered_here = indicator.host_present;
        return;
    }
    log_warn(kLog, "icona nel tray: registrazione rifiutata: {}", error ? error->message : "");
    g_clear_error(&error);
}

gboolean check_registered(gpointer) {
    if (indicator.connected || indicator.registered_here || !indicator.host_present || !indicator.bus ||
        indicator.registrations_left == 0) {
        indicator.check = 0;
        return G_SOURCE_REMOVE;
    }
    const std::string path = item_path();
    if (path.empty()) {
        indicator.check = 0;
        return G_SOURCE_REMOVE;
    }
    --indicator.registrations_left;
    log_warn(kLog, "icona nel tray non registrata dopo {} s: la registro io", kRegistrationPatienceSeconds);
    g_dbus_connection_call(indicator.bus, kHostName, kHostPath, kHostName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           registered, nullptr);
    return G_SOURCE_CONTINUE;
}

void host_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
    if (indicator.bus != bus) {
        g_clear_object(&indicator.bus);
        indicator.bus = G_DBUS_CONNECTION(g_object_ref(bus));
    }
    indicator.host_present = true;
    indicator.registered_here = false;
    indicator.registrations_left = kRegistrationsPerHost;
    if (indicator.check == 0) {
        indicator.check = g_timeout_add_seconds(kRegistrationPatienceSeconds, check_registered, nullptr);
    }
}

void host_vanished(GDBusConnection*, const gchar*, gpointer) {
    indicator.host_present = false;
    indicator.registered_here = false;
}

}  // namespace

void start_tray_indicator(const IndicatorSpec& spec, GtkMenu* menu) {
    // The icon by its whole path: the library's handling of an icon theme folder
    // reads past the theme's search path once its fallback icon is made.
    indicator.item =
        app_indicator_new(spec.id.c_str(), spec.icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator.item, spec.title.c_str());
    g_signal_connect(indicator.item, "connection-changed", G_CALLBACK(connection_changed), nullptr);
    gboolean connected = FALSE;
    g_object_get(indicator.item, "connected", &connected, nullptr);
    indicator.connected = connected;
    app_indicator_set_menu(indicator.item, menu);
    app_indicator_set_status(indicator.item, APP_INDICATOR_STATUS_ACTIVE);
    g_bus_watch_name(G_BUS_TYPE_SESSION, kHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, host_appeared, host_vanished,
                     nullptr, nullptr);
}

bool tray_indicator_connected() { return indicator.connected || indicator.registered_here; }

}  // namespace brivo::shell::detail
