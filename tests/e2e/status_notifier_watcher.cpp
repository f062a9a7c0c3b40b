/*
 * Runs a D-Bus object on a private bus connection, served by a GLib main loop on its own thread,
 * and lets the test thread query whatever item registers there. The constructor blocks until that
 * thread has either acquired the name or failed. After that, registrations arrive on the loop
 * thread, which stores the item's address under the mutex and signals the condition variable. The
 * query methods copy that address and make blocking calls over the same connection, so
 * wait_for_item should succeed before they are used.
 */
#include "status_notifier_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brivo::e2e {
namespace {

// GDBus checks incoming calls against this description before dispatching them, so on_call can
// unpack its one string argument without testing the type, and on_property sees only the three
// properties listed.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' name='service' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' name='service' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// Applies to each call made through call(). menu_layout and click make two calls in a row, so
// either can block for up to 20 seconds.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

struct StatusNotifierWatcher::State {
    std::mutex mutex;
    // Signalled for two events: the end of startup (owned or failed) and a registered item. Each
    // waiter therefore tests its own predicate.
    std::condition_variable changed;
    bool owned = false;
    bool failed = false;
    int refused = 0;  // registrations still to refuse
    std::string item_name;  // the item's bus name
    std::string item_path;  // its object path
    // Set by the loop thread under the mutex before the constructor returns, and released by that
    // same thread once the loop ends.
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
};

namespace {

using State = StatusNotifierWatcher::State;

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        // The count is set before the thread starts and is then touched only here, on the loop
        // thread. With refused = 2, the first two registrations get an error and store nothing,
        // and the third is accepted.
        if (state->refused > 0) {
            --state->refused;
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
            return;
        }
        // The & borrows the string from parameters, so it is copied into name or path before the
        // call is answered.
        g_variant_get(parameters, "(&s)", &service);
        std::string name = sender ? sender : "";
        // Used when the caller passes a bus name. For example, "/org/app/item" from :1.7 gives
        // :1.7 and /org/app/item, while "org.app.Item" gives org.app.Item and /StatusNotifierItem.
        std::string path = "/StatusNotifierItem";
        // Items give either their object path (the bus name is the caller's) or a bus name.
        if (service && service[0] == '/') {
            path = service;
        } else if (service) {
            name = service;
        }
        {
            std::lock_guard lock(state->mutex);
            state->item_name = name;
            state->item_path = path;
        }
        state->changed.notify_all();
    }
    // A null value sends an empty reply. RegisterStatusNotifierHost also ends here: it is
    // acknowledged and nothing is recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer data) {
    auto* state = static_cast<State*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // Only RegisteredStatusNotifierItems is left at this point. The array holds at most one entry,
    // the latest registration, with name and path joined, as in ":1.7/StatusNotifierItem".
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    std::lock_guard lock(state->mutex);
    if (!state->item_name.empty()) g_variant_builder_add(&items, "s", (state->item_name + state->item_path).c_str());
    return g_variant_builder_end(&items);
}

// Returns null on any failure: an error reply, a timeout, or a reply that does not match
// reply_type. The error details are dropped. A floating parameters value is consumed, and the
// caller must unref a non-null reply.
GVariant* call(State* state, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
    return g_dbus_connection_call_sync(state->bus, name.c_str(), path.c_str(), interface, method, parameters,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kCallTimeoutMs, nullptr, nullptr);
}

// Converts one (id, properties, children) node. Properties missing from the node keep the
// DbusMenuItem defaults, and nested children are not carried over, so a submenu shows up only as
// its own entry.
DbusMenuItem item_of(GVariant* node) {
    DbusMenuItem item;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &item.id, &properties, &children);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) item.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text)) item.separator = g_strcmp0(text, "separator") == 0;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) item.enabled = enabled;
    // checked gets a value only for checkmark entries, so an empty optional differs from an
    // unticked box. A missing toggle-state leaves toggle at 0, which reads as unticked.
    if (g_variant_lookup(properties, "toggle-type", "&s", &text) && g_strcmp0(text, "checkmark") == 0) {
        gint32 toggle = 0;
        g_variant_lookup(properties, "toggle-state", "i", &toggle);
        item.checked = toggle == 1;
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return item;
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(int refused) : state_(std::make_unique<State>()) {
    State* state = state_.get();
    state->refused = refused;
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->thread = std::thread([state] {
        // Must come before the object is registered: GDBus delivers method calls to the context
        // that is the thread default at registration, and this is the context the loop runs.
        g_main_context_push_thread_default(state->context);
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        GError* error = nullptr;
        GDBusConnection* bus =
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, &error)
                    : nullptr;
        g_clear_error(&error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
        guint registration = bus ? g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                                     node->interfaces[0], &vtable, state, nullptr,
                                                                     nullptr)
                                 : 0;
        bool ok = registration != 0;
        if (ok) {
            // The name is requested after the object is registered, so a client that reacts to the
            // name appearing already finds the object.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 result = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            ok = result == 1;  // primary owner
        }
        {
            // Exactly one of owned and failed becomes true here, which releases the constructor.
            // On failure the loop is skipped and the thread goes straight to its cleanup.
            std::lock_guard lock(state->mutex);
            state->bus = bus;
            state->owned = ok;
            state->failed = !ok;
        }
        state->changed.notify_all();
        if (ok) g_main_loop_run(state->loop);
        if (bus) {
            if (registration) g_dbus_connection_unregister_object(bus, registration);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(state->context);
    });
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [state] { return state->owned || state->failed; });
    if (state->failed) {
        lock.unlock();
        // The destructor does not run when a constructor throws, and destroying State with a
        // thread still joinable would call std::terminate.
        state->thread.join();
        throw std::runtime_error("org.kde.StatusNotifierWatcher could not be owned");
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    g_main_loop_quit(state_->loop);
    g_main_context_wakeup(state_->context);
    // The thread uses the context and closes the connection on its way out, so it must finish
    // before the references below are dropped.
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// Returns at once if an item has already registered, since the stored name is never cleared.
// Refused attempts do not count.
bool StatusNotifierWatcher::wait_for_item(std::chrono::seconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [this] { return !state_->item_name.empty(); });
}

std::optional<std::string> StatusNotifierWatcher::item_property(const std::string& name) {
    std::string bus_name, path;
    {
        // The address is copied so that the mutex is not held during the blocking call; on_call
        // needs it to record a registration on the loop thread.
        std::lock_guard lock(state_->mutex);
        bus_name = state_->item_name;
        path = state_->item_path;
    }
    GVariant* reply = call(state_.get(), bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> text;
    // Object paths are accepted as well as strings because menu_layout and click read "Menu"
    // through this method. A value of another type, such as a boolean, gives nullopt.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

// Returns only the top-level entries. An empty result can mean no readable Menu property, a failed
// call or a menu without entries.
std::vector<DbusMenuItem> StatusNotifierWatcher::menu_layout() {
    std::vector<DbusMenuItem> items;
    const std::optional<std::string> menu = item_property("Menu");
    if (!menu) return items;
    std::string bus_name;
    {
        std::lock_guard lock(state_->mutex);
        bus_name = state_->item_name;
    }
    GVariant* reply = call(state_.get(), bus_name, *menu, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!reply) return items;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Children are an array of variants, so each one is unwrapped once before item_of can read
        // the node inside.
        GVariant* node = g_variant_get_variant(boxed);
        items.push_back(item_of(node));
        g_variant_unref(node);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
}

// id is the DbusMenuItem::id from menu_layout, not a position in the list. True means the
// application answered the event, not that the click had an effect.
bool StatusNotifierWatcher::click(int id) {
    const std::optional<std::string> menu = item_property("Menu");
    if (!menu) return false;
    std::string bus_name;
    {
        std::lock_guard lock(state_->mutex);
        bus_name = state_->item_name;
    }
    GVariant* reply = call(state_.get(), bus_name, *menu, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace brivo::e2e
