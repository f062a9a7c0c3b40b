/*
 * Plays the desktop's side for tests that reveal or open files. The fake file manager runs a GLib
 * main loop on its own thread: the constructor blocks until that thread has claimed the bus name
 * or given up, incoming ShowItems calls are appended to the shared State under its mutex, and
 * shown() copies them out. Separately, install_recorder_application writes a script, a desktop
 * entry and a MIME defaults file under one root, so that a launch leaves its arguments and
 * environment in two files there. DBUS_SESSION_BUS_ADDRESS has to be set before the fake is built.
 */
#include "desktop_file_manager.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brivo::e2e {
namespace fs = std::filesystem;

namespace {

// GDBus checks incoming arguments against this signature before on_call runs, so the format string
// there must change along with it.
constexpr const char* INTERFACE_XML =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

}  // namespace

// Shared between the owning object and its loop thread. It lives on the heap, so the raw pointer
// the thread holds stays valid until the join. The mutex guards owned, failed and shown.
struct FakeFileManager::State {
    mutable std::mutex mutex;
    std::condition_variable owned_cv;
    bool owned = false;
    bool failed = false;
    std::vector<std::string> shown;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
};

namespace {

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<FakeFileManager::State*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The & borrows the string from parameters, so startup is not freed; the iterator is
        // allocated and has to be.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        std::lock_guard lock(state->mutex);
        while (g_variant_iter_next(uris, "&s", &uri)) state->shown.emplace_back(uri);
        g_variant_iter_free(uris);
    }
    // Sent after the URIs are stored, so a caller that waits for the reply finds them in shown().
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

FakeFileManager::FakeFileManager() : state_(std::make_unique<State>()) {
    State* state = state_.get();
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->thread = std::thread([state] {
        // GDBus delivers calls to the context that is the thread default at registration, so this
        // has to come before the object is registered.
        g_main_context_push_thread_default(state->context);
        GError* error = nullptr;
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A private connection instead of GLib's shared one, so closing it below gives the name
        // back to the bus.
        GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                             address,
                                             static_cast<GDBusConnectionFlags>(
                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error)
                                       : nullptr;
        if (error) g_error_free(error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // Registered before the name is requested, so whoever sees the name finds the object
        // behind it.
        bool ok = bus && g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &vtable, state, nullptr, nullptr) != 0;
        if (ok) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 result = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            // The result stays 0 when the call fails and is 3 when another connection holds the
            // name; both count as failure.
            ok = result == 1;  // primary owner
        }
        {
            std::lock_guard lock(state->mutex);
            state->owned = ok;
            state->failed = !ok;
        }
        state->owned_cv.notify_all();
        if (ok) g_main_loop_run(state->loop);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(state->context);
    });
    std::unique_lock lock(state->mutex);
    state->owned_cv.wait(lock, [state] { return state->owned || state->failed; });
    if (state->failed) {
        lock.unlock();
        // The destructor does not run when the constructor throws, and destroying a joinable
        // std::thread would end the program.
        state->thread.join();
        throw std::runtime_error("org.freedesktop.FileManager1 could not be owned");
    }
}

FakeFileManager::~FakeFileManager() {
    g_main_loop_quit(state_->loop);
    g_main_context_wakeup(state_->context);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

std::vector<std::string> FakeFileManager::shown() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

fs::path recorder_arguments(const fs::path& root) {
    return root / "recorded-arguments";
}

fs::path recorder_environment(const fs::path& root) {
    return root / "recorded-environment";
}

void install_recorder_application(const fs::path& root) {
    const fs::path data = root / "data";
    const fs::path config = root / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const fs::path script = root / "recorder.sh";
    // Both files are written as .part and then renamed, so a test polling for the final name never
    // reads half a file. The arguments are renamed last: once they appear, the environment of that
    // run is there too.
    std::ofstream(script) << "#!/bin/sh\nenv > '" << recorder_environment(root).string() << ".part'\n"
                          << "printf '%s\\n' \"$@\" > '" << recorder_arguments(root).string() << ".part'\n"
                          << "mv '" << recorder_environment(root).string() << ".part' '"
                          << recorder_environment(root).string() << "'\n"
                          << "mv '" << recorder_arguments(root).string() << ".part' '"
                          << recorder_arguments(root).string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(data / "applications" / "brivo-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %U\n"
        << "MimeType=inode/directory;x-scheme-handler/https;application/pdf;text/markdown;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\ninode/directory=brivo-recorder.desktop\n"
                                            << "x-scheme-handler/https=brivo-recorder.desktop\n"
                                            << "application/pdf=brivo-recorder.desktop\n"
                                            << "text/markdown=brivo-recorder.desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

}  // namespace brivo::e2e
