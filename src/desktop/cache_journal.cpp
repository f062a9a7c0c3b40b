/*
 * Removes the cache entries that a session adds to the user's cache folder, even when that session
 * ended abruptly. CacheJournal::start first clears what an earlier journal describes, then records
 * the folder's present content both in memory and in a JSON file in the data folder.
 * CacheJournal::cleanup compares the folder with the record in memory, removes what is new and
 * deletes the file. A journal found at the next start therefore means that cleanup did not finish.
 * The in-memory snapshots are guarded by a mutex.
 */
#include "desktop/cache_journal.h"

#include "common/error.h"
#include "common/files.h"
#include "common/log.h"

#include <fmt/core.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::desktop {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kLog = "brivo_lib::desktop::linux";

// Invalid bytes become U+FFFD, so the result can differ from the name on disk. GLib allocates the
// returned string, hence the copy before g_free.
std::string lossy_text(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

// Follows links, so a link to a directory counts; a failed stat, such as for a missing path, reads
// as false.
bool is_directory_now(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Leaves out existed and before on purpose: they describe the folder at one moment and normally
// differ between sessions.
bool same_kind(const CacheSnapshot& a, const CacheSnapshot& b) {
    return a.dir == b.dir && a.webkit_of == b.webkit_of;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Removes one entry: a directory (not followed through a link) with its content,
// anything else as a file.
std::error_code remove_entry(const fs::path& path) {
    std::error_code ec;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fs::remove_all(path, ec);
        return ec;
    }
    if (::unlink(path.c_str()) != 0) return std::error_code(errno, std::generic_category());
    return {};
}

// Answers nothing when a required key is missing or has the wrong type, so no half-read snapshot
// can steer a removal. Unknown keys are ignored.
std::optional<CacheSnapshot> snapshot_from(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    for (const char* key : {"machine", "dir", "existed", "before"})
        if (!object.contains(key)) return std::nullopt;
    if (!object["machine"].is_string() || !object["dir"].is_string() || !object["existed"].is_boolean() ||
        !object["before"].is_array())
        return std::nullopt;
    CacheSnapshot snapshot;
    snapshot.machine = object["machine"].get<std::string>();
    snapshot.dir = object["dir"].get<std::string>();
    snapshot.existed = object["existed"].get<bool>();
    for (const Json& name : object["before"]) {
        if (!name.is_string()) return std::nullopt;
        snapshot.before.push_back(name.get<std::string>());
    }
    // The one optional key: missing and null both mean no value, while a value that is not a
    // string rejects the snapshot.
    if (object.contains("webkit_of") && !object["webkit_of"].is_null()) {
        if (!object["webkit_of"].is_string()) return std::nullopt;
        snapshot.webkit_of = object["webkit_of"].get<std::string>();
    }
    return snapshot;
}

}  // namespace

std::vector<CacheSnapshot> watched_cache_dirs(const CachePlace& place) {
    // An empty id would make the path below the user's whole cache folder, so nothing is watched
    // then.
    if (place.app_id.empty() || !place.user_cache_dir) return {};
    const fs::path dir = *place.user_cache_dir / place.app_id;
    return {CacheSnapshot{place.machine, dir, is_directory_now(dir), list_cache_dir(dir), std::nullopt}};
}

// A folder that is missing or cannot be opened gives an empty list, the same as an empty folder;
// callers needing the difference use existed. The order is whatever readdir yields.
std::vector<std::string> list_cache_dir(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(lossy_text(name));
    }
    ::closedir(stream);
    return names;
}

bool is_guest_cache_name(const CacheSnapshot& snapshot, std::string_view name) {
    // Webview process folders are another system's layout; none is watched here.
    if (snapshot.webkit_of) return false;
    return std::find(KNOWN_CACHE_NAMES.begin(), KNOWN_CACHE_NAMES.end(), name) != KNOWN_CACHE_NAMES.end();
}

// Two tests protect an entry: being in the snapshot's before list, or having a name outside
// KNOWN_CACHE_NAMES. A failed removal is passed to warn and left out of the count, and the loop
// goes on.
std::size_t remove_cache_dir(const CacheSnapshot& snapshot, const std::function<void(std::string)>& warn) {
    std::size_t removed = 0;
    for (const std::string& name : list_cache_dir(snapshot.dir)) {
        if (contains(snapshot.before, name) || !is_guest_cache_name(snapshot, name)) continue;
        const fs::path entry = snapshot.dir / name;
        if (auto ec = remove_entry(entry)) {
            warn(fmt::format("cache sul Mac ospite: {} non tolta: {}", entry.string(),
                             IoError::from_errno(ec.value()).text()));
        } else {
            ++removed;
        }
    }
    // Only a folder that was absent at the snapshot is taken away, and rmdir refuses one that is
    // not empty.
    if (!snapshot.existed) ::rmdir(snapshot.dir.c_str());  // still holding something: it stays
    return removed;
}

std::expected<std::string, std::string> journal_text(std::span<const CacheSnapshot> snapshots) {
    Json list = Json::array();
    for (const CacheSnapshot& s : snapshots) {
        const std::string dir = s.dir.string();
        // The folder must read back exactly as it was, since it decides where entries are deleted;
        // a replaced byte would name another path. Such a path is refused, not altered.
        if (!g_utf8_validate(dir.data(), static_cast<gssize>(dir.size()), nullptr))
            return std::unexpected(fmt::format("percorso non UTF-8: {}", lossy_text(dir)));
        Json object = Json::object();
        object["machine"] = s.machine;
        object["dir"] = dir;
        object["existed"] = s.existed;
        object["before"] = s.before;
        object["webkit_of"] = s.webkit_of ? Json(*s.webkit_of) : Json(nullptr);
        list.push_back(std::move(object));
    }
    // With the replace handler, invalid UTF-8 in another string, such as the machine name, does
    // not make dump throw.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Accepts an array or a single snapshot object. Malformed JSON gives an empty list without
// throwing, and one bad item discards the whole array, so a damaged journal leads to no removal.
std::vector<CacheSnapshot> parse_journal(std::string_view text) {
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return {};
    std::vector<CacheSnapshot> snapshots;
    if (parsed.is_object()) {
        if (auto one = snapshot_from(parsed)) snapshots.push_back(std::move(*one));
        return snapshots;
    }
    if (!parsed.is_array()) return {};
    for (const Json& item : parsed) {
        auto snapshot = snapshot_from(item);
        if (!snapshot) return {};
        snapshots.push_back(std::move(*snapshot));
    }
    return snapshots;
}

// The order matters: read the old journal, remove its leftovers, take a new snapshot, then
// overwrite the file. Messages are collected and returned for the caller to log.
std::vector<DeferredLogLine> CacheJournal::start(const fs::path& data_dir, const CachePlace& place) {
    using Level = DeferredLogLine::Level;
    std::vector<DeferredLogLine> lines;
    const auto warn = [&](std::string text) { lines.push_back({Level::Warning, std::move(text)}); };
    const fs::path journal = data_dir / CACHE_JOURNAL_NAME;

    std::vector<CacheSnapshot> earlier;
    if (auto text = read_file(journal)) earlier = parse_journal(*text);
    const auto watched_now = watched_cache_dirs(place);

    std::size_t total = 0;
    for (const CacheSnapshot& old : earlier) {
        if (old.machine != place.machine) continue;  // caches of another computer
        const bool watched = std::any_of(watched_now.begin(), watched_now.end(),
                                         [&](const CacheSnapshot& now) { return same_kind(now, old); });
        // The path in the file is acted on only if it equals a folder watched now, so an edited or
        // outdated journal cannot direct the removal elsewhere.
        if (watched) {
            total += remove_cache_dir(old, warn);
        } else {
            warn(fmt::format("giornale delle cache ignorato: indica {}, non una cartella delle cache di Brivo",
                             old.dir.string()));
        }
    }
    if (total > 0) lines.push_back({Level::Info, fmt::format("cache di una sessione precedente tolte: {}", total)});

    // Taken again after the removal. Reusing watched_now would list the removed leftovers as
    // already present, and the same names created in this session would then be kept at cleanup.
    auto fresh = watched_cache_dirs(place);
    if (!fresh.empty()) {
        auto text = journal_text(fresh);
        IoResult<void> written = text ? write_file(journal, *text, false)
                                      : IoResult<void>(std::unexpected(IoError::other(text.error())));
        if (written) {
            std::string dirs;
            for (const CacheSnapshot& s : fresh) dirs += (dirs.empty() ? "" : ", ") + s.dir.string();
            lines.push_back({Level::Info, fmt::format("cache sul Mac sorvegliate: {}", dirs)});
        } else {
            warn(fmt::format("giornale delle cache non scritto ({}): dopo un arresto improvviso restano",
                             written.error().text()));
        }
        // Done even when the file could not be written: a normal end can still clean up from
        // memory, and only recovery after an abrupt stop is lost.
        std::lock_guard lock(mutex_);
        snapshots_ = std::move(fresh);
    }
    return lines;
}

// The journal file goes last, so an interruption during the removal leaves it for the next start.
// It is deleted even when some entries could not be removed.
void CacheJournal::cleanup(const fs::path& data_dir) {
    std::vector<CacheSnapshot> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the member under the lock, so a second call finds nothing to remove,
        // and the slow disk work runs without holding the mutex.
        taken.swap(snapshots_);
    }
    if (!taken.empty()) {
        std::size_t total = 0;
        for (const CacheSnapshot& snapshot : taken) {
            if (!snapshot.webkit_of) {
                for (const std::string& name : list_cache_dir(snapshot.dir)) {
                    // Logs the new entries that remove_cache_dir will pass over because their
                    // names are not known ones; it must run before the removal, which may also
                    // take the folder away.
                    if (contains(snapshot.before, name) || is_guest_cache_name(snapshot, name)) continue;
                    log_info(kLog, "cache sul Mac ospite: {} lasciata (non è di questa sessione)",
                             (snapshot.dir / name).string());
                }
            }
            total += remove_cache_dir(snapshot, [](std::string text) { log_warn(kLog, "{}", text); });
        }
        log_info(kLog, "cache sul Mac ospite tolte a fine sessione: {}", total);
    }
    ::unlink((data_dir / CACHE_JOURNAL_NAME).c_str());
}

}  // namespace brivo::desktop
