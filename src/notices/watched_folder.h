// The watched folder: with watching on, the pet keeps an eye on one folder (the
// download folder unless another is chosen), collects the documents that finish
// arriving there, and asks once whether to tidy them. Files present when watching
// starts (the baseline) and files taken in are remembered in the archive
// (store/watch_seen.h): an unchanged file is asked about once in a run, and never
// again once it was there at the baseline, declined or tidied. A file taken in is
// on record from the moment the watcher reports it, so a stop at any moment
// (before the question, with its card open, during the tidy-up it started) leaves
// it open, and the next run offers it again.
//
// Flow: the folder watcher (watcher/watcher.h) runs on its own thread; its
// `decide` asks the archive, its `on_ready` queues arrivals in `Notices`, its
// `on_error` tells the user once per kind of failure. The tick loop hands the
// queue over (take_arrivals) to one question at a time (watched_folder_notice),
// which records the answer and, on "Non chiedere più", switches watching off.
#pragma once

#include "common/error.h"
#include "core/app_state.h"
#include "notices/notices.h"
#include "pet_state/pet_app.h"
#include "settings/config.h"
#include "store/watch_seen.h"
#include "tidy/drop_flow.h"
#include "watcher/watcher.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivo::notices {

// The application handle the watched folder works with; every member is set.
struct WatchApp {
    std::shared_ptr<const pet::PetApp> pet;
    std::shared_ptr<core::AppState> state;
    std::shared_ptr<Notices> notices;
};

// The most paths one question takes; the rest waits for the next.
inline constexpr std::size_t kMaxQuestionFiles = 200;

// The running watcher kept in `Notices`; destroying it stops the thread.
struct RunningWatcher {
    watcher::FolderWatcher watcher;
};

// The configured folder unchanged, else the user's download folder (the XDG one,
// "$HOME/Downloads" as fallback); none without HOME.
std::optional<std::filesystem::path> watched_folder_path(const settings::WatchConfig& watch);

// Stops any running watcher and empties the queue; with watching on, records the
// baseline and starts a new watcher. Blocking (it waits for the old watcher's
// listing): run it on the pool. Failures are logged; a network folder is told.
void start_watching(const WatchApp& app);

// The watcher's `decide`: New for a file the archive does not know (recorded
// 'asked' at once) and for one left open by an earlier run; Known when settled or
// offered in this run; Retry (the next listing offers it again) on an archive error.
watcher::WatchDecision decide_watched_file(store::Store& store, Notices& notices, const std::filesystem::path& path,
                                           std::uint64_t size, std::int64_t mtime);

// Queues arrived files (no duplicates) and notes the first and last arrival instants.
void update_notices(const pet::PetApp& pet, Notices& notices, const std::vector<std::filesystem::path>& paths);
// The watcher's `on_listed`: whether files are still settling in the folder.
void note_settling(Notices& notices, std::size_t settling);

// The watcher's `on_error`: logs the error, plays the error sound and says in the
// bubble why the folder `name` cannot be watched.
void watched_folder_error_text(const pet::PetApp& pet, const std::string& name, const IoError& error);

// The tick loop's hand-over: when no question runs, the queue has settled (5 s
// without arrivals and none still settling in the folder, or 30 s since the first)
// and a notice may be shown, takes at most 200 paths, sets the asking flag and
// gives them; none otherwise.
std::optional<std::vector<std::filesystem::path>> take_arrivals(const pet::PetApp& pet, Notices& notices);
// take_arrivals, then watched_folder_notice as a task of its own.
void hand_over_arrivals(const WatchApp& app);

// The next path of `remaining` (consumed from the front) that is a regular file
// neither settled in the archive nor offered in this run: noted as offered in this
// run, recorded 'asked' when the archive did not know it, and given with its size
// and mtime. Paths hit by an archive error go to `retry`.
std::optional<store::SeenFile> next_new_watched_file(std::span<const std::filesystem::path>& remaining, store::Store& store,
                                              Notices& notices, std::vector<std::filesystem::path>& retry);

// Where the question says the files arrived: "nei Download" for "Downloads" in
// `home`, "in " and the folder's own name (at most 40 characters) for any other,
// "nella cartella sorvegliata" without one; in the interface language.
std::string arrival_place_text(const std::optional<std::filesystem::path>& folder,
                               const std::optional<std::filesystem::path>& home);

// The paths as text, for the tidy-up drop.
std::vector<std::string> arrived_files_items(const std::vector<store::SeenFile>& files);

// Writes one decision for every file, each on its own; failures are logged.
void record_watch_decisions(const std::vector<store::SeenFile>& files, store::Store& store, store::WatchSeenDecision decision);

// The preview's "Annulla" of a batch: those of its files that "Riordina" was given
// for, unchanged since, count as declined, so no later start asks about them
// again. Files the watched folder never offered are left alone. Failures are logged.
void settle_cancelled_arrivals(store::Store& store, const std::vector<std::string>& paths);

// The question about arrived files, and what follows the answer. Clears the asking
// flag when it ends, whichever way. Blocking: a task of its own.
void watched_folder_notice(const WatchApp& app, std::vector<std::filesystem::path> paths);

// The same with the tidy-up start given (the watched folder's own is
// take_dropped_files in quiet mode).
using TakeArrivedFiles = std::function<tidy::DropOutcome(std::vector<std::string> paths)>;
void watched_folder_notice_with(const WatchApp& app, std::vector<std::filesystem::path> paths,
                                const notices::TakeArrivedFiles& take);

}  // namespace brivo::notices
