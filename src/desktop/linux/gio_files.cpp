/*
 * Carries out open, reveal and trash requests with GIO calls and reports failures as IoError.
 * Opening a path checks that it exists, turns it into a URI and launches the default application;
 * revealing asks the file manager over the session bus first and falls back to opening the parent
 * folder. Small deleters tie GLib objects and errors to unique_ptr, so early returns release them.
 */
#include "desktop/linux/gio_files.h"

#include "common/log.h"
#include "desktop/process_command.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace brivo::desktop {
namespace {

constexpr const char* kLog = "brivo_lib::desktop::linux";
constexpr int SHOW_ITEMS_TIMEOUT_MS = 5000;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// lstat does not follow links, so a symbolic link whose target is gone still counts as present.
IoResult<void> missing_check(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

// GIO's code becomes the error kind callers tell apart (a file system without a
// Trash, a denied permission, a busy file, a missing file); the text stays GIO's.
IoError trash_error(const GError& error) {
    // Errors from another domain, or with a code not listed, keep 0 and are told apart by their
    // text alone.
    int code = 0;
    if (error.domain == G_IO_ERROR) {
        switch (error.code) {
            case G_IO_ERROR_NOT_SUPPORTED: code = ENOTSUP; break;
            case G_IO_ERROR_PERMISSION_DENIED: code = EACCES; break;
            case G_IO_ERROR_BUSY: code = EBUSY; break;
            case G_IO_ERROR_NOT_FOUND: code = ENOENT; break;
            default: break;
        }
    }
    return IoError{code, error.message ? error.message : ""};
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
    ObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    gchar* uri = g_file_get_uri(file.get());
    // Copied into a std::string first, because the buffer belongs to the caller of GIO and is
    // freed next.
    std::string text(uri);
    g_free(uri);
    return text;
}

IoResult<void> open_uri(std::string_view uri) {
    ObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    // The names are removed from the launch context only, so the started application does not
    // inherit them while this process keeps its own values.
    for (const std::string& name : program_environment_names())
        g_app_launch_context_unsetenv(context.get(), name.c_str());
    GError* raw = nullptr;
    const std::string text(uri);
    if (!g_app_info_launch_default_for_uri(text.c_str(), context.get(), &raw)) {
        ErrorPtr error(raw);
        return std::unexpected(IoError::other(error ? error->message : "avvio non riuscito"));
    }
    return {};
}

IoResult<void> open_local_path(const std::filesystem::path& path) {
    if (auto exists = missing_check(path); !exists) return exists;
    return open_uri(file_uri(path));
}

IoResult<void> reveal_local_path(const std::filesystem::path& path) {
    if (auto exists = missing_check(path); !exists) return exists;
    // One error slot serves both calls: the second runs only if the first succeeded and left it
    // null, as GLib requires.
    GError* raw = nullptr;
    ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (bus) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", file_uri(path).c_str());
        // The call blocks for up to 5 seconds. It takes over the floating parameters, and building
        // those consumes the array builder, so neither is freed here. The empty string is the
        // startup id argument.
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS,
            nullptr, &raw);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    ErrorPtr error(raw);
    log_debug(kLog, "ShowItems non disponibile ({}): apro la cartella", error ? error->message : "");
    // A bare name such as "notes.txt" has an empty parent, which becomes "." so that the current
    // folder is opened.
    return open_local_path(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

IoResult<void> trash_path(const std::filesystem::path& path) {
    ObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* raw = nullptr;
    // No existence check comes first; a missing file is reported by GIO and becomes ENOENT in
    // trash_error.
    if (!g_file_trash(file.get(), nullptr, &raw)) {
        ErrorPtr error(raw);
        if (!error) return std::unexpected(IoError::other("cestino non disponibile"));
        return std::unexpected(trash_error(*error));
    }
    return {};
}

}  // namespace brivo::desktop
