// The brivo:// scheme: serves the embedded page files under brivo://app/, with the
// page policy attached to every HTML page. Anything else is not found.
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/internal/shell_state.h"
#include "shell/internal/test_pages.h"

#include "common/log.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <string>

namespace brivo::shell::detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";

// Memory pressure: a web process above a share of its limit releases what it can.
constexpr guint kPageMemoryLimitMb = 150;
constexpr double kConservativeShare = 0.3;
constexpr double kStrictShare = 0.5;
constexpr guint kNetworkMemoryLimitMb = 100;

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view mime_type) {
    const gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string type(mime_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (type.starts_with("text/html")) {
        const std::string policy(page_policy());
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Module scripts are fetched in CORS mode, even from their own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    std::string path;
    bool own = false;
    if (parsed != nullptr) {
        const char* host = g_uri_get_host(parsed);
        own = host != nullptr && std::string_view(host) == "app";
        path = g_uri_get_path(parsed);
        g_uri_unref(parsed);
    }
    if (!own || path.empty() || path.front() != '/') {
        finish_not_found(request, path);
        return;
    }
    if (hold_test_page(request, path, serve)) return;
    if (auto asset = find_asset(path)) {
        // The asset bytes live as long as the program: no copy.
        GBytes* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
        finish_with_bytes(request, bytes, asset->mime_type);
        g_bytes_unref(bytes);
        return;
    }
    if (auto test_page = read_test_page(path)) {
        GBytes* bytes = g_bytes_new(test_page->data(), test_page->size());
        finish_with_bytes(request, bytes, mime_type_for(path));
        g_bytes_unref(bytes);
        return;
    }
    log_debug(kLog, "pagina non trovata: {}", path);
    finish_not_found(request, path);
}

}  // namespace

WebKitWebContext* make_web_context(const std::filesystem::path& data_folder) {
    // The folders stay named in the data folder (the shader cache lives in "cache"),
    // though no page keeps website data on disk.
    std::error_code ec;
    std::filesystem::create_directories(data_folder / "webview", ec);
    std::filesystem::create_directories(data_folder / "cache", ec);

    // One website data manager for every view, and so one network process. It is
    // ephemeral: the always-shown windows keep no website data between runs, and
    // no page of the program stores any. A view marked ephemeral in a persistent
    // context would get a data manager, and a network process, of its own.
    WebKitMemoryPressureSettings* network = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(network, kNetworkMemoryLimitMb);
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();

    // A web process above the limit's conservative share releases its caches and
    // collects garbage, so a page idle all day gives memory back.
    WebKitMemoryPressureSettings* pages = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pages, kPageMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pages, kConservativeShare);
    webkit_memory_pressure_settings_set_strict_threshold(pages, kStrictShare);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pages, nullptr));
    webkit_memory_pressure_settings_free(pages);
    g_object_unref(manager);

    // Local pages only: nothing worth keeping in memory caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "brivo", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "brivo");
    webkit_security_manager_register_uri_scheme_as_local(security, "brivo");
    // ES modules are fetched in CORS mode.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brivo");
    return context;
}

}  // namespace brivo::shell::detail
