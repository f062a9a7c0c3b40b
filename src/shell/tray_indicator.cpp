#include "shell/internal/tray_indicator.h"

#include "common/log.h"

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

namespace brivo::shell::detail {
namespace {

// The library looks for the host and connects to the session bus on two tasks of
// its own. On a busy machine the host can be found first: the library then asks it
// through a connection it does not have yet, and never registers with it. An item
// still unregistered a while after the host appeared is made again.
constexpr guint kRegistrationPatienceSeconds = 15;
constexpr int kRemakesPerHost = 3;
constexpr const char* kHostName = "org.kde.StatusNotifierWatcher";
constexpr const char* kLog = "brivo_lib::shell";

struct Indicator {
    IndicatorSpec spec;
    GtkMenu* menu = nullptr;
    AppIndicator* item = nullptr;
    bool connected = false;
    bool host_present = false;
    int remakes_left = kRemakesPerHost;
    guint check = 0;
};
Indicator indicator;

void connection_changed(AppIndicator*, gboolean connected, gpointer) { indicator.connected = connected; }

void make_item() {
    if (indicator.item) {
        g_signal_handlers_disconnect_by_func(indicator.item, reinterpret_cast<gpointer>(connection_changed), nullptr);
        g_object_unref(indicator.item);
    }
    // The icon by its whole path: the library's handling of an icon theme folder
    // reads past the theme's search path once its fallback icon is made.
    indicator.item = app_indicator_new(indicator.spec.id.c_str(), indicator.spec.icon.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator.item, indicator.spec.title.c_str());
    g_signal_connect(indicator.item, "connection-changed", G_CALLBACK(connection_changed), nullptr);
    gboolean connected = FALSE;
    g_object_get(indicator.item, "connected", &connected, nullptr);
    indicator.connected = connected;
    app_indicator_set_menu(indicator.item, indicator.menu);
    app_indicator_set_status(indicator.item, APP_INDICATOR_STATUS_ACTIVE);
}

gboolean check_registered(gpointer) {
    if (indicator.connected || !indicator.host_present || indicator.remakes_left == 0) {
        indicator.check = 0;
        return G_SOURCE_REMOVE;
    }
    --indicator.remakes_left;
    log_warn(kLog, "icona nel tray non registrata dopo {} s: la rifaccio", kRegistrationPatienceSeconds);
    make_item();
    return G_SOURCE_CONTINUE;
}

void host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    indicator.host_present = true;
    indicator.remakes_left = kRemakesPerHost;
    if (indicator.check == 0) {
        indicator.check = g_timeout_add_seconds(kRegistrationPatienceSeconds, check_registered, nullptr);
    }
}

void host_vanished(GDBusConnection*, const gchar*, gpointer) { indicator.host_present = false; }

}  // namespace

void start_tray_indicator(const IndicatorSpec& spec, GtkMenu* menu) {
    indicator.spec = spec;
    indicator.menu = menu;
    make_item();
    g_bus_watch_name(G_BUS_TYPE_SESSION, kHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, host_appeared, host_vanished,
                     nullptr, nullptr);
}

bool tray_indicator_connected() { return indicator.connected; }

}  // namespace brivo::shell::detail
