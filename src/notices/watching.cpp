// Starting and restarting watching, the watcher's three callbacks, and the tick
// loop's hand-over of arrivals.
#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "desktop/folders.h"
#include "notices/internal/offered.h"
#include "notices/watched_folder.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "tidy/preview_job.h"

#include <cerrno>
#include <chrono>

namespace brivo::notices {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps a watcher running on the chosen folder and gathers its finds into batches for the
// question. start_watching replaces the old watcher, empties the queue, records the files already
// present and starts a new thread, whose callbacks judge files, queue arrivals and report errors.
// hand_over_arrivals takes a batch when the folder has gone quiet or the wait has lasted long
// enough, and starts the notice as a separate task. The queue and the running watcher each have
// their own mutex, and a watcher is joined with neither held.
constexpr auto kWatchInterval = 10s;
constexpr auto kQuietFor = 5s;
constexpr auto kLongestWait = 30s;
constexpr std::uint64_t kErrorTtlMs = 8000;

constexpr TextPair kNetworkFolder{
    "Non posso sorvegliare una cartella di rete: scegline una di questo computer nelle Impostazioni.",
    "I can't watch a network folder: pick one on this computer in Settings."};
constexpr TextPair kCannotWatch{"Non riesco a guardare la cartella {}: {}. Puoi cambiarla nelle Impostazioni.",
                                "I can't watch the folder {}: {}. You can change it in Settings."};
constexpr TextPair kGone{"non c'è più", "it's gone"};
constexpr TextPair kNotAllowed{"non ho il permesso di leggerla", "I'm not allowed to read it"};
constexpr TextPair kUnreadable{"non riesco a leggerla", "I can't read it"};

// Judges by the spelling of the path alone, with slashes or backslashes; the disk is not
// consulted.
bool is_network_folder(const fs::path& folder) {
    const std::string& text = folder.native();
    return text.starts_with("//") || text.starts_with("\\\\");
}

// Paths are equal component by component ("a//b" is "a/b"); names hold no NUL.
std::string arrival_key(const fs::path& path) {
    std::string key;
    for (const fs::path& part : path) {
        key += part.native();
        // The NUL closes each component: "/a//b" gives "/", "a" and "b", each followed by one, and
        // "ab/c" cannot match "a/bc".
        key += '\0';
    }
    return key;
}

// Call it without the arrivals lock: the thread being joined may be in a callback that needs that
// lock. A null pointer is fine and does nothing.
void stop_running(std::shared_ptr<RunningWatcher> running) {
    running.reset();  // joins the thread, after its listing
}

// Puts the files already in the folder on record, so that they are not taken for arrivals.
// Failures are only logged, and the watcher is started all the same.
void set_baseline(store::Store& store, const fs::path& folder, const std::vector<std::string>& extensions) {
    auto listing = watcher::scan_watched_folder(folder, extensions);
    if (!listing) {
        log_warn(kNoticesLog, "cartella sorvegliata {}: {}", folder.string(), listing.error().text());
        return;
    }
    std::vector<store::SeenFile> files;
    files.reserve(listing->size());
    // The listing holds bare names, while the store works with full paths.
    for (watcher::WatchedFile& file : *listing) files.push_back({folder / file.name, file.size, file.mtime});
    if (auto stored = insert_watch_baseline(store, files); !stored) {
        log_warn(kNoticesLog, "cartella sorvegliata, base: {}", store::display_store_error(stored.error()));
    }
}

// The callbacks outlive this call, so they capture copies of the pointers they need and not app
// itself. The store must not be null, because decide dereferences it; start_watching checks that
// first.
watcher::WatcherConfig watcher_config(const WatchApp& app, const fs::path& folder, const settings::WatchConfig& watch) {
    watcher::WatcherConfig config;
    config.folder = folder;
    config.extensions = watch.extensions;
    config.interval = kWatchInterval;
    config.decide = [store = app.state->store, notices = app.notices](const fs::path& path, std::uint64_t size,
                                                                      std::int64_t mtime) {
        return decide_watched_file(*store, *notices, path, size, mtime);
    };
    config.on_ready = [pet = app.pet, notices = app.notices](std::vector<fs::path> paths) {
        update_notices(*pet, *notices, paths);
    };
    config.on_error = [pet = app.pet, name = tidy::display_name(folder)](IoError error) {
        watched_folder_error_text(*pet, name, error);
    };
    // Tells take_arrivals whether files are still settling, so that it can hold the batch for
    // them.
    config.on_listed = [notices = app.notices](std::size_t settling) { note_settling(*notices, settling); };
    return config;
}

}  // namespace

// A folder set by the user wins over the desktop's download folder. The result is empty when
// neither is known.
std::optional<fs::path> watched_folder_path(const settings::WatchConfig& watch) {
    if (watch.folder) return *watch.folder;
    return desktop::user_folder(desktop::UserFolder::Downloads);
}

void start_watching(const WatchApp& app) {
    std::shared_ptr<RunningWatcher> old;
    {
        std::lock_guard lock(app.notices->watcher.mutex);
        // Only the pointer is moved out under the lock; the join, which can last a whole listing,
        // happens after it is released.
        old = std::move(app.notices->watcher.running);
    }
    stop_running(std::move(old));
    {
        // Comes after the join, so the old thread cannot queue paths of the former folder once the
        // queue is empty.
        std::lock_guard lock(app.notices->arrivals.mutex);
        app.notices->arrivals.paths.clear();
        app.notices->arrivals.queued.clear();
        app.notices->arrivals.first.reset();
        app.notices->arrivals.last.reset();
        app.notices->arrivals.settling = false;
    }
    const settings::WatchConfig watch = core::copy_settings(*app.state).watch;
    // By now the old watcher is stopped and the queue empty, so calling this with watching
    // disabled is enough to switch it off.
    if (!watch.enabled) return;
    if (!app.state->store) {
        log_warn(kNoticesLog, "cartella sorvegliata spenta: l'archivio non è disponibile");
        return;
    }
    const std::optional<fs::path> folder = watched_folder_path(watch);
    if (!folder) {
        log_warn(kNoticesLog, "cartella sorvegliata: non trovo la cartella Download");
        return;
    }
    if (is_network_folder(*folder)) {
        log_warn(kNoticesLog, "cartella sorvegliata di rete ignorata: {}", folder->string());
        pet::play_sound(*app.pet, pet::Sound::Error);
        pet::show_bubble(*app.pet, pet::BubbleLine{kNetworkFolder.str(), pet::BubbleMood::Error, kErrorTtlMs, std::nullopt});
        return;
    }
    // Must precede the watcher's start: otherwise its first listing would find the old files
    // unknown and offer them all.
    set_baseline(*app.state->store, *folder, watch.extensions);
    auto started = watcher::start_folder_watcher(watcher_config(app, *folder, watch));
    if (!started) {
        log_warn(kNoticesLog, "cartella sorvegliata: thread non avviato: {}", started.error().text());
        return;
    }
    std::string extensions;
    for (const std::string& extension : watch.extensions) {
        if (!extensions.empty()) extensions += ", ";
        extensions += extension;
    }
    log_info(kNoticesLog, "sorveglio {} ({})", folder->string(), extensions);
    auto running = std::make_shared<RunningWatcher>(RunningWatcher{std::move(*started)});
    {
        std::lock_guard lock(app.notices->watcher.mutex);
        // The old pointer was moved from above and is null here, so after the swap it holds only a
        // watcher that another caller installed in the meantime.
        std::swap(old, app.notices->watcher.running);
        app.notices->watcher.running = std::move(running);
    }
    stop_running(std::move(old));  // one started meanwhile by another caller
}

// Decides what the watcher does with one listed file: Known passes over it, New announces it,
// Retry leaves it for a later listing.
watcher::WatchDecision decide_watched_file(store::Store& store, Notices& notices, const fs::path& path,
                                           std::uint64_t size, std::int64_t mtime) {
    const store::SeenFile file{path, size, mtime};
    auto known = watch_seen_state(store, path, size, mtime);
    if (!known) {
        log_warn(kNoticesLog, "cartella sorvegliata, {}: {}: riprovo al giro dopo", path.string(),
                 display_store_error(known.error()));
        return watcher::WatchDecision::Retry;
    }
    switch (*known) {
        case store::WatchSeenState::Settled: return watcher::WatchDecision::Known;
        case store::WatchSeenState::Open:
            // An open file was put on record but never settled. It is offered again after a
            // restart, but only once within the same run.
            return offered_in_this_run(notices, file) ? watcher::WatchDecision::Known : watcher::WatchDecision::New;
        case store::WatchSeenState::Unknown: break;
    }
    // On record before it waits in the queue: a stop before its question leaves it
    // open for the next run, where the baseline would otherwise take it.
    if (auto noted = insert_watch_seen(store, path, size, mtime, store::WatchSeenDecision::Asked); !noted) {
        // Without the record the file is still announced in this run.
        log_warn(kNoticesLog, "cartella sorvegliata: {}", display_store_error(noted.error()));
    }
    return watcher::WatchDecision::New;
}

// Called by the watcher, and by the notice for paths it could not look up. A path already queued
// is not added twice, but it still moves the last arrival time and so restarts the quiet wait.
void update_notices(const pet::PetApp& pet, Notices& notices, const std::vector<fs::path>& paths) {
    const auto now = pet.clock->now();
    std::lock_guard lock(notices.arrivals.mutex);
    auto& arrivals = notices.arrivals;
    for (const fs::path& path : paths) {
        if (arrivals.queued.insert(arrival_key(path)).second) arrivals.paths.push_back(path);
    }
    // Keeps the time of the oldest arrival in the batch, from which the longest wait is counted.
    if (!arrivals.first) arrivals.first = now;
    arrivals.last = now;
}

void note_settling(Notices& notices, std::size_t settling) {
    std::lock_guard lock(notices.arrivals.mutex);
    notices.arrivals.settling = settling > 0;
}

void watched_folder_error_text(const pet::PetApp& pet, const std::string& name, const IoError& error) {
    log_warn(kNoticesLog, "cartella sorvegliata: {}", error.text());
    // The user hears one of three plain reasons, while the log keeps the full error text.
    const TextPair& reason = error.code == ENOENT                           ? kGone
                             : (error.code == EACCES || error.code == EPERM) ? kNotAllowed
                                                                             : kUnreadable;
    pet::play_sound(pet, pet::Sound::Error);
    pet::show_bubble(pet, pet::BubbleLine{fill(kCannotWatch, name, reason.str()), pet::BubbleMood::Error, kErrorTtlMs,
                                          std::nullopt});
}

// Returns a batch and sets the asking flag, or returns nothing and leaves the flag alone. The flag
// is tested and set in two separate steps, so calls must not overlap.
std::optional<std::vector<fs::path>> take_arrivals(const pet::PetApp& pet, Notices& notices) {
    if (notices.asking.load()) return std::nullopt;
    {
        std::lock_guard lock(notices.arrivals.mutex);
        const auto& arrivals = notices.arrivals;
        if (!arrivals.first || !arrivals.last) return std::nullopt;
        const auto now = pet.clock->now();
        // A clock that went backwards cannot tell an age: keep waiting. Files still
        // settling in the folder arrive with the queued ones.
        const bool quiet = !arrivals.settling && now >= *arrivals.last && now - *arrivals.last >= kQuietFor;
        // Caps the wait when files keep coming. With a first arrival at 0 s and others every 4 s,
        // the folder is never quiet for 5 s, yet the batch is ready at 30 s.
        const bool long_enough = now >= *arrivals.first && now - *arrivals.first >= kLongestWait;
        if (!quiet && !long_enough) return std::nullopt;
    }
    if (!can_show_notice(pet)) return std::nullopt;
    std::vector<fs::path> taken;
    {
        // The lock was released while can_show_notice ran, so the queue may have changed: new
        // arrivals join this batch, and a restart may have emptied it, which the check for an
        // empty batch below catches.
        std::lock_guard lock(notices.arrivals.mutex);
        auto& arrivals = notices.arrivals;
        if (arrivals.paths.size() <= kMaxQuestionFiles) {
            taken = std::move(arrivals.paths);
            arrivals.paths.clear();
            arrivals.queued.clear();
            arrivals.first.reset();
            arrivals.last.reset();
        } else {
            const auto split = arrivals.paths.begin() + static_cast<std::ptrdiff_t>(kMaxQuestionFiles);
            // Takes the oldest paths up to the limit. The rest keep the recorded times, so they
            // need not wait all over again after this question.
            taken.assign(std::make_move_iterator(arrivals.paths.begin()), std::make_move_iterator(split));
            arrivals.paths.erase(arrivals.paths.begin(), split);
            // Drops the keys of the taken paths only, so that those paths can be queued again
            // later.
            for (const fs::path& path : taken) arrivals.queued.erase(arrival_key(path));
        }
    }
    if (taken.empty()) return std::nullopt;
    notices.asking.store(true, std::memory_order_release);
    return taken;
}

void hand_over_arrivals(const WatchApp& app) {
    auto taken = take_arrivals(*app.pet, *app.notices);
    if (!taken) return;
    // The task outlives this call, so it owns a copy of app and the paths. The lambda is mutable
    // because it moves the paths out of its own capture.
    spawn([app, paths = std::move(*taken)]() mutable { watched_folder_notice(app, std::move(paths)); });
}

}  // namespace brivo::notices
