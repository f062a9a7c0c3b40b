// The host-computer cache journal of portable mode.
//
// A portable copy keeps its data in its own folder, but the webview still leaves
// caches in the computer's per-user cache folder. At start the journal
// "cache-mac-ospite.json" (in the portable data folder) records which cache
// folders are watched and what they held; at quit the entries this run caused are
// removed and the journal with them. A run that died without quitting leaves the
// journal behind, and the next portable start on the same computer cleans up
// what it recorded. Only entries with the known cache names are ever removed, and
// only in the watched folder: $XDG_CACHE_HOME/brivo, never a normal
// installation's data folder.
//
// start runs before logging exists, so it returns its log lines.
#pragma once

#include "desktop/records.h"

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::desktop {

inline constexpr std::string_view CACHE_JOURNAL_NAME = "cache-mac-ospite.json";
// Entries of the program's own cache folder that the program causes.
inline constexpr std::array<std::string_view, 2> KNOWN_CACHE_NAMES = {"WebKitCache", "CacheStorage"};

// One watched folder as recorded at the start of a run.
struct CacheSnapshot {
    std::string machine;                  // this_machine_id of the computer
    std::filesystem::path dir;
    bool existed = false;                 // a directory at the start
    std::vector<std::string> before;      // its entry names at the start
    std::optional<std::string> webkit_of; // set only for another system's webview process folder
    bool operator==(const CacheSnapshot&) const = default;
};

// Where this computer keeps the program's caches.
struct CachePlace {
    std::string machine;
    std::optional<std::filesystem::path> user_cache_dir;  // $XDG_CACHE_HOME, else ~/.cache; none: unknown
    std::string app_id = "brivo";                          // empty: nothing is watched
};

// The folders to watch now: the user cache folder joined with the application id.
std::vector<CacheSnapshot> watched_cache_dirs(const CachePlace& place);

// Entry names of a folder (invalid UTF-8 replaced); empty when it cannot be read.
std::vector<std::string> list_cache_dir(const std::filesystem::path& dir);

// Whether an entry is one the program causes in that snapshot's folder.
bool is_guest_cache_name(const CacheSnapshot& snapshot, std::string_view name);

// Removes the entries of the folder that the run caused (not in `before`, known
// names only; directories with their content, anything else as a file, links
// never followed); then, when the folder did not exist at the start, the folder
// itself if empty. Each failure goes to `warn` as
// "cache sul Mac ospite: {} non tolta: {}". Returns how many entries went.
std::size_t remove_cache_dir(const CacheSnapshot& snapshot, const std::function<void(std::string)>& warn);

// The journal's compact JSON; an error text when a folder is not valid UTF-8.
std::expected<std::string, std::string> journal_text(std::span<const CacheSnapshot> snapshots);
// The journal's snapshots; a single object counts as a list of one; anything
// unreadable counts as no journal.
std::vector<CacheSnapshot> parse_journal(std::string_view text);

// The run's snapshot list and the two operations on it.
class CacheJournal {
public:
    std::vector<DeferredLogLine> start(const std::filesystem::path& data_dir, const CachePlace& place);
    void cleanup(const std::filesystem::path& data_dir);

private:
    std::mutex mutex_;  // held only to replace or take the list
    std::vector<CacheSnapshot> snapshots_;
};

}  // namespace brivo::desktop
