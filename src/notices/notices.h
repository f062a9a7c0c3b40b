// The pet speaking up on its own, once a minute from the tick loop: in the
// morning a short briefing (what is due today and tomorrow, on Mondays how many
// documents were tidied last week), otherwise at most one reminder notice per
// pass, the day before, on the day (at its time, when it has one) and once after
// the date when it passed unnoticed. A notice of a reminder that belongs to a
// tidied document is asked in the ask window with a button that opens it; other
// notices are spoken in the bubble. An unconfirmed due-day notice is told once
// more after ten minutes.
//
// `Notices` is the shared state of this and of the watched folder: five parts,
// each behind its own lock taken alone for a few field operations, and a flag.
// Today and now are the pet clock's wall time in the local time zone.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"
#include "store/reminders.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brivo::notices {

inline constexpr const char* kNoticesLog = "brivo_lib::notices";

// Told levels above 0, only ever raised; the names appear in log lines.
enum class DueNoticeKind : std::uint8_t { Eve = 1, Day = 2, Late = 3 };
std::string_view kind_name(DueNoticeKind kind);  // "Eve", "Day", "Late"

// The running folder watcher; defined by the watched folder.
struct RunningWatcher;

struct Notices {
    struct Presence {
        std::mutex mutex;
        std::uint64_t last_idle_secs = 0;  // the user's idle seconds at the previous pass
        bool first_brief_pending = true;   // no briefing attempted since start
    } presence;
    struct Watcher {
        std::mutex mutex;
        std::shared_ptr<RunningWatcher> running;
    } watcher;
    struct Arrivals {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;  // files that arrived in the watched folder, in order
        std::unordered_set<std::string> queued;    // the keys of `paths` (arrival_key), so a flood queues in linear time
        std::optional<pet::Clock::time_point> first, last;
        // The watcher's last listing saw files still settling: they are on their
        // way, and the queued ones wait for them (at most until the first is 30 s old).
        bool settling = false;
    } arrivals;
    struct Offered {
        std::mutex mutex;
        // The files put in a question in this run (offer keys): an archive row left
        // open asks again about them only in a later run.
        std::unordered_set<std::string> files;
    } offered;
    struct Unconfirmed {
        std::mutex mutex;
        // Due-day notices the user did not confirm: (reminder id, when recorded).
        std::vector<std::pair<std::int64_t, pet::Clock::time_point>> entries;
    } unconfirmed;
    std::atomic<bool> asking{false};  // a question about arrived files is running
};

// Start-up registers the run's state; the first registration wins.
void register_notices(std::shared_ptr<Notices> notices);
std::shared_ptr<Notices> notices_state();  // null before registration
void clear_notices_for_tests();

// The pet may interrupt the user now: its window exists and is visible, it is
// available for a notice, and neither the chat nor the ask window exists.
bool can_show_notice(const pet::PetApp& app);

// One pass of the notices job (blocking: run it on the pool). `app`, `state` and
// `notices` must outlive the question tasks it starts (they live for the run).
void morning_brief_job(const pet::PetApp& app, core::AppState& state, Notices& notices);

// The briefing's text in the interface language; none when there is nothing to say.
std::optional<std::string> brief_text(const std::vector<store::DueReminder>& today, const std::vector<store::DueReminder>& tomorrow,
                                      std::optional<std::uint32_t> tidied_last_week);
// The told levels the briefing raises: listed reminders of today without a time
// (Day), then every listed reminder of tomorrow (Eve).
std::vector<std::pair<std::int64_t, DueNoticeKind>> brief_marks(const std::vector<store::DueReminder>& today,
                                                                const std::vector<store::DueReminder>& tomorrow);

// The notice's line: "{head}: {text}{ (folder)}", at most 160 characters when the
// head and folder leave room.
std::string reminder_line(const store::DueReminder& reminder, DueNoticeKind kind);
// Announces one reminder: sound, the pet talks, then the question (linked
// document) or the bubble line; `remember` notes an unconfirmed notice for a repeat.
void reminder_notice(const pet::PetApp& app, core::AppState& state, Notices& notices, const store::DueReminder& reminder,
                     DueNoticeKind kind, bool remember);

// The question of a reminder linked to a document, with "Apri documento" and
// "Ok"; blocking (run in a task of its own).
void reminder_notice_task(const pet::PetApp& app, core::AppState& state, Notices& notices, const std::string& text,
                          std::int64_t reminder_id, bool repeat, std::int64_t document_id);

// Records (id, now) among the unconfirmed notices when `repeat` is set.
void push_notice(const pet::PetApp& app, Notices& notices, std::int64_t reminder_id, bool repeat);

}  // namespace brivo::notices
