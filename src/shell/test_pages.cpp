/*
 * In builds with BRIVO_TEST_PROBE, serves pages from a test's own folder and holds back one chosen
 * page until released; other builds get versions that find and hold nothing. Environment
 * variables, read at each call, choose the folder and the page. A held request is kept with the
 * function that answers it, and the release runs those functions in order of arrival.
 */
#include "shell/internal/test_pages.h"

#ifdef BRIVO_TEST_PROBE
#include "common/files.h"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>
#endif

namespace brivo::shell::detail {

#ifdef BRIVO_TEST_PROBE
namespace {
constexpr std::string_view kPrefix = "/__test__/";

// Refusing slashes and a leading dot keeps the file directly in the test folder: "a.html" passes,
// "../a.html" does not.
bool plain_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

struct HeldPages {
    std::vector<std::pair<WebKitURISchemeRequest*, SchemeServer>> requests;
    bool released = false;
};

HeldPages& held_pages() {
    static HeldPages held;
    return held;
}

}  // namespace

bool hold_test_page(WebKitURISchemeRequest* request, std::string_view path, SchemeServer serve) {
    const char* page = std::getenv("BRIVO_TEST_HOLD_PAGE");
    HeldPages& held = held_pages();
    // With the variable at "a.html", the path "/a.html" is held, until the first release ends
    // holding for good.
    if (page == nullptr || held.released || !path.starts_with('/') || path.substr(1) != page) return false;
    // This reference keeps the request alive until release_held_pages has answered it.
    held.requests.emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), serve);
    return true;
}

std::size_t release_held_pages() {
    HeldPages& held = held_pages();
    held.released = true;
    const auto requests = std::move(held.requests);
    held.requests.clear();
    for (const auto& [request, serve] : requests) {
        serve(request, nullptr);
        g_object_unref(request);
    }
    return requests.size();
}

std::optional<std::string> read_test_page(std::string_view path) {
    const char* folder = std::getenv("BRIVO_TEST_PAGES");
    if (folder == nullptr || !path.starts_with(kPrefix)) return std::nullopt;
    const auto name = path.substr(kPrefix.size());
    if (!plain_name(name)) return std::nullopt;
    auto bytes = read_file(std::filesystem::path(folder) / name);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}
#else
std::optional<std::string> read_test_page(std::string_view) { return std::nullopt; }
bool hold_test_page(WebKitURISchemeRequest*, std::string_view, SchemeServer) { return false; }
std::size_t release_held_pages() { return 0; }
#endif

}  // namespace brivo::shell::detail
