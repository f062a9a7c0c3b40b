/*
 * Serves page files compiled into the program from a table of paths, byte pointers and sizes. A
 * lookup scans that table for an exact path and wraps the hit in string views, adding a MIME type
 * derived from the extension. Nothing is copied, so results point straight into the embedded data.
 */
#include "shell/assets.h"

#include <array>
#include <cstddef>

namespace brivo::shell {
namespace embedded {
struct RawAsset {
    const char* path;
    const unsigned char* data;
    std::size_t size;
};
extern const RawAsset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace embedded

namespace {

// The extension keeps its dot, to match what mime_type_for cuts out.
struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

// ES modules are only run when served as JavaScript.
constexpr std::array kMimeTypes{
    MimeEntry{".html", "text/html; charset=utf-8"},
    MimeEntry{".js", "text/javascript; charset=utf-8"},
    MimeEntry{".mjs", "text/javascript; charset=utf-8"},
    MimeEntry{".css", "text/css; charset=utf-8"},
    MimeEntry{".json", "application/json"},
    MimeEntry{".svg", "image/svg+xml"},
    MimeEntry{".png", "image/png"},
    MimeEntry{".jpg", "image/jpeg"},
    MimeEntry{".jpeg", "image/jpeg"},
    MimeEntry{".gif", "image/gif"},
    MimeEntry{".webp", "image/webp"},
    MimeEntry{".ico", "image/x-icon"},
    MimeEntry{".woff2", "font/woff2"},
    MimeEntry{".woff", "font/woff"},
    MimeEntry{".ttf", "font/ttf"},
    MimeEntry{".txt", "text/plain; charset=utf-8"},
    MimeEntry{".md", "text/plain; charset=utf-8"},
};

Asset to_asset(const embedded::RawAsset& raw) {
    std::string_view path(raw.path);
    return Asset{path, std::string_view(reinterpret_cast<const char*>(raw.data), raw.size), mime_type_for(path)};
}

}  // namespace

// Compares the whole path, case included: "/kessa.html?x=1" does not find "/kessa.html".
std::optional<Asset> find_asset(std::string_view path) {
    for (std::size_t i = 0; i < embedded::kAssetCount; ++i) {
        if (path == embedded::kAssets[i].path) return to_asset(embedded::kAssets[i]);
    }
    return std::nullopt;
}

// Keeps the table's own order; no sorting happens here.
std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> paths;
    paths.reserve(embedded::kAssetCount);
    for (std::size_t i = 0; i < embedded::kAssetCount; ++i) paths.emplace_back(embedded::kAssets[i].path);
    return paths;
}

std::string_view mime_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension, while
    // "/lib/a.min.js" gives ".js".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        // Compared byte for byte, so ".HTML" falls through to the default type.
        const auto extension = path.substr(dot);
        for (const auto& entry : kMimeTypes) {
            if (entry.extension == extension) return entry.type;
        }
    }
    return "application/octet-stream";
}

}  // namespace brivo::shell
