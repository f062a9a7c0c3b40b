// The question about files that arrived in the watched folder, and what follows
// its answer: the tidy-up started, the decisions recorded, watching switched off.
#include "ask/ask.h"
#include "common/fileops.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "notices/internal/offered.h"
#include "notices/watch_opt_out.h"
#include "notices/watched_folder.h"
#include "organizer/names.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_services.h"
#include "tidy/preview_job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace brivo::notices {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks the user about files that arrived in the watched folder and carries out the answer.
// watched_folder_notice hands the real drop handler to watched_folder_notice_with, which drops the
// paths that need no question, asks once for the whole batch, and starts the tidy-up if told to.
// The decision is then stored for each file under its path, size and modification time, so later
// lookups find it. Paths the store could not look up go back to the arrivals queue. The caller
// must have set the asking flag; it is cleared here on every way out.
constexpr std::size_t kPlaceChars = 40;
constexpr std::size_t kNameChars = 60;
// With kBusyPause this bounds the wait for a busy pet: 100 attempts with 99 pauses of 3 s between
// them, 297 s at the longest.
constexpr int kBusyAttempts = 100;
constexpr auto kBusyPause = 3s;
constexpr std::uint64_t kCuriousMs = 4000;
constexpr std::uint64_t kHintMs = 12000;
constexpr std::uint64_t kOptOutMs = 7000;

constexpr TextPair kInWatchedFolder{"nella cartella sorvegliata", "in the watched folder"};
constexpr TextPair kInDownloads{"nei Download", "in Downloads"};
constexpr TextPair kTidyUp{"Riordina", "Tidy up"};
constexpr TextPair kNoThanks{"No, grazie", "No, thanks"};
constexpr TextPair kNever{"Non chiedere più", "Don't ask again"};
// The placeholders are filled by position, the file's name first and the place second, so both
// languages must keep that order. The texts for several files take the count in place of the name.
constexpr TextPair kOneArrived{"È arrivato {} {}: lo riordino?", "{} arrived {}: shall I tidy it up?"};
constexpr TextPair kManyArrived{"Sono arrivati {} file {}: li riordino?", "{} files arrived {}: shall I tidy them up?"};
constexpr TextPair kOneHint{"È arrivato {} {}: se vuoi riordinarlo, trascinalo su di me.",
                            "{} arrived {}: if you want it tidied up, drag it onto me."};
constexpr TextPair kManyHint{"Sono arrivati {} file {}: se vuoi riordinarli, trascinali su di me.",
                             "{} files arrived {}: if you want them tidied up, drag them onto me."};
constexpr TextPair kWasBusy{"Ero occupata e non sono riuscita a prendere i file arrivati: trascinameli quando vuoi.",
                            "I was busy and couldn't take the new files: drag them onto me whenever you like."};
constexpr TextPair kWatchingOff{"Va bene, non guardo più quella cartella. Puoi riaccenderla dalle Impostazioni.",
                                "All right, I won't watch that folder anymore. You can turn it back on in Settings."};
constexpr TextPair kStillWatching{"{} Continuo a guardare quella cartella: puoi spegnerla dalle Impostazioni.",
                                  "{} I'll keep watching that folder: you can turn it off in Settings."};
constexpr TextPair kChoiceNotSaved{"Non riesco a salvare la scelta di non chiedere più.",
                                   "I can't save your choice not to be asked again."};

// Clears the asking flag however the question ends.
struct AskingFlag {
    Notices& notices;
    // The release store pairs with the load in take_arrivals, which takes no new batch while the
    // flag is set.
    ~AskingFlag() { notices.asking.store(false, std::memory_order_release); }
};

// The outcome of one batch: files to ask about, and paths whose store lookup failed and which must
// be queued again.
struct Sorted {
    std::vector<store::SeenFile> files;
    std::vector<fs::path> retry;
};

// Each call shortens the remaining span past the paths it looked at, so the loop ends when the
// span is used up. For a settled file, a new one and one with a failed lookup, the first call
// returns the second path; the next puts the third in retry and returns nothing.
Sorted sort_out(const std::vector<fs::path>& paths, store::Store& store, Notices& notices) {
    Sorted sorted;
    std::span<const fs::path> remaining(paths);
    while (auto file = next_new_watched_file(remaining, store, notices, sorted.retry))
        sorted.files.push_back(std::move(*file));
    return sorted;
}

std::string place_text(core::AppState& state) {
    const char* home = std::getenv("HOME");
    // An unset HOME and an empty one both count as no home folder, which skips the comparison with
    // Downloads.
    return arrival_place_text(watched_folder_path(core::copy_settings(state).watch),
                              home && *home ? std::optional<fs::path>(home) : std::nullopt);
}

// "Riordina": the tidy-up, retried every 3 s while the pet reads an earlier drop.
store::WatchSeenDecision start_tidy_up(const pet::PetApp& pet, const std::vector<store::SeenFile>& files,
                                const TakeArrivedFiles& take) {
    // The asking flag stays set through the whole wait, so no second question can start meanwhile.
    for (int attempt = 1;; ++attempt) {
        switch (take(arrived_files_items(files))) {
            case tidy::DropOutcome::Started: return store::WatchSeenDecision::Accepted;
            // The files were not taken, so they must not be stored as accepted.
            case tidy::DropOutcome::Refused: return store::WatchSeenDecision::Asked;
            // Leaves the switch only; the loop goes on with the attempt check.
            case tidy::DropOutcome::Busy: break;
        }
        // Checked before the pause, so the last failed attempt is not followed by a useless wait.
        if (attempt == kBusyAttempts) break;
        pet.clock->sleep_for(kBusyPause);
    }
    log_warn(kNoticesLog, "cartella sorvegliata: la ketta è rimasta occupata, riordino non partito");
    pet::say_answer(pet, kWasBusy.str(), pet::BubbleMood::Info, kHintMs);
    return store::WatchSeenDecision::Asked;
}

// The result has two layers: the outer one tells whether the job ran to its end, the inner one
// whether the choice was saved. If either fails, the user hears the reason and that watching goes
// on.
void opt_out(const WatchApp& app) {
    auto saved = run_blocking([&app] { return notices::save_watch_opt_out(app); });
    if (saved && *saved) {
        pet::say_answer(*app.pet, kWatchingOff.str(), pet::BubbleMood::Info, kOptOutMs);
        return;
    }
    std::string reason;
    if (!saved) {
        log_error(kNoticesLog, "cartella sorvegliata: {}", "lavoro interrotto da un errore");
        reason = kChoiceNotSaved.str();
    } else {
        reason = saved->error();
    }
    pet::say_answer(*app.pet, fill(kStillWatching, reason), pet::BubbleMood::Error, kOptOutMs);
}

}  // namespace

// The comparison with Downloads works on the text of the paths: "/home/u/./Downloads" matches, but
// links are not followed.
std::string arrival_place_text(const std::optional<fs::path>& folder, const std::optional<fs::path>& home) {
    if (!folder) return kInWatchedFolder.str();
    // "Downloads" in the home folder has a name in each language; any other folder,
    // the user's download folder under another name too ("Scaricati" on an Italian
    // desktop), is named as the desktop shows it.
    if (home && folder->lexically_normal() == (*home / "Downloads").lexically_normal()) return kInDownloads.str();
    // The leading "in " reads correctly in both languages, so it needs no text pair.
    return "in " + organizer::shorten_file_name(tidy::display_name(*folder), kPlaceChars);
}

// Advances the caller's span and returns the first file worth asking about, or nothing once the
// span is empty. The paths behind the span must outlive the calls.
std::optional<store::SeenFile> next_new_watched_file(std::span<const fs::path>& remaining, store::Store& store,
                                              Notices& notices, std::vector<fs::path>& retry) {
    while (!remaining.empty()) {
        const fs::path path = remaining.front();
        // Moves on before any check, so that a path skipped by a continue below is not looked at
        // again.
        remaining = remaining.subspan(1);
        struct stat info {};
        if (fileops::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Size and modification time are part of the file's identity in the store. A time before
        // 1970 becomes 0, as in settle_cancelled_arrivals, so both look up the same record.
        const store::SeenFile file{path, static_cast<std::uint64_t>(info.st_size),
                            std::max<std::int64_t>(0, info.st_mtim.tv_sec)};
        auto known = store::watch_seen_state(store, file.path, file.size, file.mtime);
        if (!known) {
            log_warn(kNoticesLog, "cartella sorvegliata, {}: {}: riprovo", path.string(),
                     store::display_store_error(known.error()));
            retry.push_back(path);
            continue;
        }
        // The order matters: a settled file is skipped before note_offered can note it.
        if (*known == store::WatchSeenState::Settled || !note_offered(notices, file)) continue;
        if (*known == store::WatchSeenState::Unknown) {
            if (auto asked = store::insert_watch_seen(store, file.path, file.size, file.mtime,
                                                      store::WatchSeenDecision::Asked);
                !asked) {
                // A failed write does not hold back the question; the file is still returned.
                log_warn(kNoticesLog, "cartella sorvegliata: {}", store::display_store_error(asked.error()));
            }
        }
        return file;
    }
    return std::nullopt;
}

std::vector<std::string> arrived_files_items(const std::vector<store::SeenFile>& files) {
    std::vector<std::string> items;
    items.reserve(files.size());
    for (const store::SeenFile& file : files) items.push_back(file.path.string());
    return items;
}

void record_watch_decisions(const std::vector<store::SeenFile>& files, store::Store& store, store::WatchSeenDecision decision) {
    for (const store::SeenFile& file : files) {
        // One failed write is logged and the other files are still recorded.
        if (auto written = insert_watch_seen(store, file.path, file.size, file.mtime, decision); !written) {
            log_warn(kNoticesLog, "cartella sorvegliata: {}", display_store_error(written.error()));
        }
    }
}

// Looks up each file's size and time afresh, because the store identifies files by them and the
// caller has only paths. Files that are gone or not regular are left out, and with none left the
// store is not touched.
void settle_cancelled_arrivals(store::Store& store, const std::vector<std::string>& paths) {
    std::vector<store::SeenFile> files;
    for (const std::string& path : paths) {
        struct stat info {};
        if (fileops::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back({path, static_cast<std::uint64_t>(info.st_size), std::max<std::int64_t>(0, info.st_mtim.tv_sec)});
    }
    if (files.empty()) return;
    if (auto settled = store::settle_cancelled_watch_files(store, files); !settled)
        log_warn(kNoticesLog, "cartella sorvegliata: {}", store::display_store_error(settled.error()));
}

void watched_folder_notice(const WatchApp& app, std::vector<fs::path> paths) {
    // Capturing app by reference is enough, since the handler is only called before this function
    // returns.
    watched_folder_notice_with(app, std::move(paths), [&app](std::vector<std::string> items) {
        return tidy::take_dropped_files(app.pet, app.state, std::move(items), true);
    });
}

void watched_folder_notice_with(const WatchApp& app, std::vector<fs::path> paths, const notices::TakeArrivedFiles& take) {
    // Must come before the first return: otherwise an early exit would leave the flag set and no
    // later batch would be taken.
    AskingFlag flag{*app.notices};
    // Holds a share of the store until the answer is recorded, however long the user takes.
    const std::shared_ptr<store::Store> store = app.state->store;
    if (!store) return;
    auto sorted = run_blocking([&] { return sort_out(paths, *store, *app.notices); });
    if (!sorted) {
        log_error(kNoticesLog, "cartella sorvegliata: {}", "lavoro interrotto da un errore");
        return;
    }
    // Comes before the empty check, so failed lookups are queued again even when there is nothing
    // to ask.
    if (!sorted->retry.empty()) update_notices(*app.pet, *app.notices, sorted->retry);
    const std::vector<store::SeenFile>& files = sorted->files;
    if (files.empty()) return;

    const pet::PetApp& pet = *app.pet;
    const std::string place = place_text(*app.state);
    const bool one = files.size() == 1;
    const std::string name = organizer::shorten_file_name(tidy::display_name(files.front().path), kNameChars);
    pet::play_anim_for(pet, pet::Anim::Curious, kCuriousMs);
    const std::string question = one ? fill(kOneArrived, name, place) : fill(kManyArrived, files.size(), place);
    auto answer = ask::ask(pet, question,
                           {ask::ask_button("yes", kTidyUp.str()), ask::ask_button("no", kNoThanks.str()),
                            ask::ask_button("never", kNever.str())});
    // The question itself failed, which differs from a question left unanswered. The user gets a
    // hint to drag the files instead, and no further decision is recorded.
    if (!answer) {
        log_warn(kNoticesLog, "cartella sorvegliata: {}", answer.error());
        pet::speak_unless_chat(pet, one ? fill(kOneHint, name, place) : fill(kManyHint, files.size(), place),
                               pet::BubbleMood::Info, kHintMs, std::nullopt);
        return;
    }
    log_info(kNoticesLog, "cartella sorvegliata: {} file, risposta {}", files.size(),
             answer->value_or("nessuna"));
    // Stays Asked when the question ends without an answer; an empty answer compares unequal to
    // "yes" and has no value.
    store::WatchSeenDecision decision = store::WatchSeenDecision::Asked;
    if (*answer == "yes") {
        decision = start_tidy_up(pet, files, take);
    } else if (answer->has_value()) {
        // Covers both "no" and "never".
        decision = store::WatchSeenDecision::Declined;
    }
    if (!run_blocking([&] { record_watch_decisions(files, *store, decision); })) {
        log_error(kNoticesLog, "cartella sorvegliata: {}", "lavoro interrotto da un errore");
    }
    // Runs last, so the files are recorded as declined even if switching off fails.
    if (*answer == "never") opt_out(app);
}

}  // namespace brivo::notices
