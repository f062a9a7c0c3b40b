// The folder watcher: a thread named "brivo-watch" that lists one folder every
// interval and hands over the files that have finished arriving.
//
// It polls rather than asking the kernel for events: a listing sees changes on
// every mount (network and FUSE ones included, where inotify misses what another
// machine does), follows the path rather than an inode, cannot overflow under a
// flood, and keeps the folder open only while it lists, so a removable volume
// holding it can still be ejected.
//
// A file is handed over once two listings in a row saw the same size and mtime
// and it is old enough to be finished. Each listing also tells how many files it
// saw still settling, so that files arriving a moment apart, one settled by a
// listing that saw the next just begun, can be asked about together. What counts
// as known, what happens with a new file and how a failing listing is told are
// the starter's callbacks; the watcher knows nothing of the archive or of the user.
#pragma once

#include "common/error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brivo::watcher {

inline constexpr const char* kWatcherLog = "brivo_lib::watcher";

// One regular file found by one listing.
struct WatchedFile {
    std::string name;        // as listed, case unchanged, no folder
    std::uint64_t size = 0;  // bytes
    std::int64_t mtime = 0;  // whole seconds since the epoch; 0 before the epoch
};

enum class WatchDecision : std::uint8_t {
    New = 0,    // goes into this listing's list for on_ready
    Known = 1,  // dropped; stays marked as reported
    Retry = 2,  // dropped and unmarked: offered again by the next listing if unchanged
};

// Everything the watcher thread owns; moved into it and destroyed when it ends.
// The callbacks run on the watcher thread only and must not block it for long.
struct WatcherConfig {
    std::filesystem::path folder;
    std::vector<std::string> extensions;  // leading dots and case do not matter
    std::chrono::nanoseconds interval = std::chrono::seconds(10);
    std::function<WatchDecision(const std::filesystem::path& path, std::uint64_t size, std::int64_t mtime)> decide;
    std::function<void(std::vector<std::filesystem::path> paths)> on_ready;  // at least one path
    std::function<void(IoError error)> on_error;  // once per change of the failure's kind
    // After each successful listing (after on_ready): the files it saw not yet
    // handed over nor known, that may still be (empty ones never are).
    std::function<void(std::size_t settling)> on_listed;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// Lists `folder` once, not recursively, in the file system's order: regular
// files whose lower-cased extension is one of `extensions`, skipping names that
// are not UTF-8, hidden (".") or office locks ("~$"), downloads in progress
// (".crdownload", ".part", ".download") and entries that vanish before their
// metadata is read. Any other error ends the listing.
IoResult<std::vector<WatchedFile>> scan_watched_folder(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& extensions);

// The memory a watcher keeps between listings.
struct WatchMemory {
    struct Seen {
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        std::uint8_t count = 0;  // listings in a row with this size and mtime, saturating at 255
        bool reported = false;
    };
    std::unordered_map<std::string, Seen> files;  // exactly the last successful listing
    std::optional<int> last_error_kind;          // errno of the last told failure; none after a success
};

// One listing of the loop with the wall clock read as `now` (seconds since the
// epoch): updates `memory`, calls `decide` for each file that just became stable
// (in byte order of names), `on_ready` with the new ones and `on_listed`, or
// `on_error` when the listing fails with a new kind of error.
void watch_listing(WatcherConfig& config, WatchMemory& memory, std::int64_t now);

// How the owner wakes the waiting thread: it sets the stop flag, then notifies.
struct WakeUp {
    std::mutex mutex;
    std::condition_variable cv;
};

// The thread's body: a listing at once, then one per interval until the stop flag
// is set; `wake` ends a wait at once.
void watch_loop(WatcherConfig config, WakeUp& wake);

// The owner's handle of a running watcher; destroying it stops the thread.
class FolderWatcher {
public:
    FolderWatcher(FolderWatcher&&) noexcept = default;
    FolderWatcher& operator=(FolderWatcher&& other) noexcept;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;
    ~FolderWatcher();

    struct Shared;  // the wake-up and whether the thread ended abnormally

private:
    friend std::expected<FolderWatcher, IoError> start_folder_watcher(WatcherConfig config);
    friend void stop_folder_watcher(FolderWatcher& watcher);
    FolderWatcher(std::shared_ptr<Shared> shared, std::thread thread);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Spawns "brivo-watch"; the only failure is a thread that cannot be created.
std::expected<FolderWatcher, IoError> start_folder_watcher(WatcherConfig config);
// Sets the stop flag, wakes the thread and joins it (after a listing or callback
// in progress). Never call it from a callback. Idempotent.
void stop_folder_watcher(FolderWatcher& watcher);

}  // namespace brivo::watcher
