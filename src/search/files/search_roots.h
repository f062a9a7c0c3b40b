// The folders a search of this computer walks: the user's Desktop, Documents and
// Downloads plus the extra folders of the `search` settings, each tested, made
// unique (no folder walked twice, none inside another) and kept in a fixed order,
// with what the chat should say about extra folders it leaves out. Extra folders
// saved on another computer are refused in portable mode, where absolute paths
// belong to whichever computer the stick was plugged into.
//
// Blocking (metadata reads may hang on a dead volume): the caller bounds it.
#pragma once

#include "desktop/platform.h"
#include "settings/config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::search {

struct RootsRequest {
    settings::SearchConfig search;
    std::optional<std::filesystem::path> portable_root;  // present only in portable mode
    std::string machine_id;                             // this computer's identity
    const desktop::DesktopPlatform* platform = nullptr;  // for is_network_volume
    std::optional<std::filesystem::path> demo_folder;   // recorded by demo mode
    // Desktop, Documents and Downloads as this computer names them (none without HOME).
    std::vector<std::filesystem::path> default_folders;
};

struct SearchRoots {
    std::vector<std::filesystem::path> roots;  // in walking order, as written or joined
    std::vector<std::string> unreachable;      // display names of extra folders left out
    bool refused_elsewhere = false;            // extra folders saved on another computer were ignored
    bool operator==(const SearchRoots&) const = default;
};

// The user's Desktop, Documents and Downloads (XDG user folders, else under HOME).
std::vector<std::filesystem::path> default_search_folders();

SearchRoots search_roots(const RootsRequest& request);

}  // namespace brivo::search
