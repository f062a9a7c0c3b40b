/*
 * Finds the server program by listing candidate paths in order of preference and taking the first
 * that can be run. The two-argument overload reads PATH and passes it to the other, which does the
 * search. Nothing is cached, so each call looks at the disk again.
 */
#include "app/server_lookup.h"

#include "app/program_paths.h"
#include "common/log.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";

// Both tests are needed: a folder usually has execute permission too, and a regular file may lack
// it.
bool runnable(const fs::path& candidate) {
    std::error_code error;
    return fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0;
}

std::vector<fs::path> search_folders(std::string_view search_path) {
    std::vector<fs::path> folders;
    std::size_t start = 0;
    // Ends because start moves past each colon, and past the end after the last entry.
    // "/a::bin:/b" gives "/a" and "/b".
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        const std::string_view entry = search_path.substr(start, end - start);
        // Empty and relative entries would depend on the working folder, so they are dropped.
        if (entry.starts_with('/')) folders.emplace_back(entry);
        start = end + 1;
    }
    return folders;
}

}  // namespace

fs::path find_server_executable(const fs::path& executable_folder, bool portable,
                                std::optional<std::string_view> search_path) {
    const fs::path beside = executable_folder / kServerFileName;
    const fs::path installed = installed_library_folder(executable_folder);
    std::vector<fs::path> candidates{beside, installed / kServerFileName};
    // A portable run doesn't fall back on a server from PATH.
    if (!portable) {
        for (const fs::path& folder : search_folders(search_path.value_or("")))
            candidates.push_back(folder / kServerFileName);
    }
    for (const fs::path& candidate : candidates)
        if (runnable(candidate)) return candidate;
    if (portable) {
        log_info(kLog, "llama-server non trovato accanto al programma né in {}", installed.string());
    } else {
        log_info(kLog, "llama-server non trovato accanto al programma, in {} né nel PATH", installed.string());
    }
    // Nothing runnable was found, so this path may not exist; the caller can't take it as proof of
    // a server.
    return beside;
}

fs::path find_server_executable(const fs::path& executable_folder, bool portable) {
    const char* search_path = std::getenv("PATH");
    // A string_view can't be built from a null pointer, so an unset PATH becomes nullopt.
    return find_server_executable(executable_folder, portable,
                                  search_path ? std::optional<std::string_view>(search_path) : std::nullopt);
}

}  // namespace brivo::app
