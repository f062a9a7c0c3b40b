// The page files embedded in the executable (generated from web/ at build time),
// looked up by their absolute path within the page root ("/kessa.html").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace brivo::shell {

struct Asset {
    std::string_view path;       // "/assets/ipc.js"
    std::string_view bytes;      // the file as it lies in web/
    std::string_view mime_type;  // from the extension
};

// The file at `path` (beginning with "/"), or nothing.
std::optional<Asset> find_asset(std::string_view path);

// Every embedded path, sorted.
std::vector<std::string_view> asset_paths();

// "text/html; charset=utf-8" for ".html" and so on; "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view path);

}  // namespace brivo::shell
