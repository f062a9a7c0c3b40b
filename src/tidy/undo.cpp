/*
 * Carries out the undo of the last tidy-up and words everything the pet says about it. Both entry
 * points, the history page's and the menu's, wait for the start's recovery, read the newest
 * undoable operation, take the undo lock and read it again, because the record may change while
 * they wait. They then hand the record to one shared routine, which runs the file work, reports
 * progress and speaks the summary. The menu path also asks first, and a small shared slot lets a
 * clear of the history withdraw that question.
 */
#include "tidy/undo.h"

#include "ask/ask.h"
#include "common/log.h"
#include "common/runtime.h"
#include "organizer/names.h"
#include "organizer/undo_on_disk.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_services.h"
#include "tidy/disk_work_quit.h"
#include "tidy/drop_flow.h"
#include "tidy/undo_item.h"
#include "tidy/recovery_gate.h"
#include "tidy/undo_work.h"

#include <mutex>

namespace brivo::tidy {

namespace {

// These fragments have no capital or full stop because they are set inside the sentences below,
// joined by kAnd when both kinds occur.
constexpr TextPair kRemovedOne{"ho tolto la copia", "I removed the copy"};
constexpr TextPair kRemovedMany{"ho tolto {} copie", "I removed {} copies"};
constexpr TextPair kRestoredOne{"ho rimesso un file al suo posto", "I put a file back where it was"};
constexpr TextPair kRestoredMany{"ho rimesso {} file al loro posto", "I put {} files back where they were"};
constexpr TextPair kAnd{" e ", " and "};
constexpr TextPair kDone{"Fatto: {}.", "Done: {}."};
constexpr TextPair kNothingLeft{"Fatto: non c'era più niente da togliere.", "Done: there was nothing left to remove."};
constexpr TextPair kHalfOne{"Fatto a metà: {}. {}: {}", "Half done: {}. {}: {}"};
constexpr TextPair kNoneOne{"Non ho tolto niente. {}: {}", "I didn't remove anything. {}: {}"};
constexpr TextPair kHalfMany{"Fatto a metà: {}, ma {} file li ho lasciati dove sono.",
                             "Half done: {}, but I left {} files where they are."};
constexpr TextPair kNoneMany{"Non ho tolto niente: {} file li ho lasciati dove sono (guarda lo storico).",
                             "I didn't remove anything: I left {} files where they are (check the history)."};
constexpr TextPair kRenamedOne{" {} c'era già: il tuo è tornato come {}.", " {} was already there: yours came back as {}."};
constexpr TextPair kRenamedMany{" {} file sono tornati con un nome nuovo: i loro nomi erano già occupati.",
                                " {} files came back with a new name: their names were already taken."};
constexpr TextPair kHistoryNotUpdated{" Però non sono riuscita ad aggiornare lo storico.",
                                      " But I couldn't update the history."};
constexpr std::size_t kShownNameLimit = 40;
// What the pet shows while it works on each file, as while it reads a drop.
constexpr TextPair kPuttingBackOne{"Rimetto a posto {}…", "Putting {} back…"};
constexpr TextPair kPuttingBackMany{"Rimetto a posto {} ({}/{})…", "Putting {} back ({}/{})…"};
constexpr TextPair kRemovingOne{"Tolgo {}…", "Removing {}…"};
constexpr TextPair kRemovingMany{"Tolgo {} ({}/{})…", "Removing {} ({}/{})…"};

constexpr TextPair kAskUndo{"Annullo il riordino di {} in {}? {}", "Undo the tidy-up of {} in {}? {}"};
constexpr TextPair kPutBack{"Rimetto i file dove erano.", "I'll put the files back where they were."};
constexpr TextPair kCopiesToTrash{"Le copie vanno nel Cestino, gli originali restano dove sono.",
                                  "The copies go to the Trash, the originals stay where they are."};
constexpr TextPair kCopiesDeleted{"Le copie vengono eliminate, gli originali restano dove sono.",
                                  "The copies get deleted, the originals stay where they are."};
constexpr TextPair kUndoButton{"Annulla riordino", "Undo tidy-up"};

// `index` counts from zero, so the text adds one while the bar shows the share already finished:
// the third of three files reads "3/3" with the bar at 2/3. A single file gets the form without
// numbers.
void undoing_progress(const pet::PetApp& app, bool move, std::size_t index, std::size_t total, const std::string& name) {
    const std::string shown = organizer::shorten_file_name(name, kShownNameLimit);
    const std::string line = total == 1 ? fill(move ? kPuttingBackOne : kRemovingOne, shown)
                                        : fill(move ? kPuttingBackMany : kRemovingMany, shown, index + 1, total);
    pet::speak_unless_chat(app, line, pet::BubbleMood::Progress, std::nullopt,
                           static_cast<float>(index) / static_cast<float>(total));
}

// Two levels of result: an error means the archive could not be read, while an empty optional
// means it was read and holds nothing to undo. Callers must test both before using the record.
core::Sentence<std::optional<store::OperationRecord>> read_last(core::AppState& state) {
    return core::archive_job(state.store, [](store::Store& store) { return store::last_undoable_operation(store); });
}

// The menu's undo question and the clears of the history: a clear withdraws the
// question registered, and a question registered after a clear it did not see
// withdraws itself.
struct UndoQuestion {
    // Guards both fields below, which have to be read and changed together for a clear and a
    // registration not to miss each other.
    std::mutex mutex;
    std::uint64_t clears = 0;               // clears of the history so far
    std::optional<std::uint64_t> question;  // the ask id of the question registered
};

UndoQuestion& undo_question() {
    static UndoQuestion* slot = new UndoQuestion;  // reached by tasks that may outlive main
    return *slot;
}

std::uint64_t history_clears() {
    std::lock_guard lock(undo_question().mutex);
    return undo_question().clears;
}

// Both callers release the slot's mutex before coming here, so the ask code is not entered with it
// held.
void withdraw(std::uint64_t question) {
    if (auto asks = ask::ask_state(); asks && ask::withdraw_question(*asks, question))
        log_info(core::kCommandsLog, "domanda dell'annullamento ritirata: storico cancellato");
}

}  // namespace

std::string undo_summary(const UndoReport& report, bool history_failed) {
    std::vector<std::string> parts;
    const std::size_t removed = report.removed.size(), restored = report.restored.size();
    if (removed == 1) parts.push_back(kRemovedOne.str());
    if (removed >= 2) parts.push_back(fill(kRemovedMany, removed));
    if (restored == 1) parts.push_back(kRestoredOne.str());
    if (restored >= 2) parts.push_back(fill(kRestoredMany, restored));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : kAnd.str()) + part;

    std::string text;
    const std::size_t kept = report.kept.size();
    // One kept file is named with its reason; from two on only their number is told. An empty
    // `joined` means nothing was removed or restored, which picks the "nothing" form in each
    // branch.
    if (kept == 0) {
        text = joined.empty() ? kNothingLeft.str() : fill(kDone, joined);
    } else if (kept == 1) {
        const organizer::FileIssue& one = report.kept[0];
        text = joined.empty() ? fill(kNoneOne, one.name, one.reason) : fill(kHalfOne, joined, one.name, one.reason);
    } else {
        text = joined.empty() ? fill(kNoneMany, kept) : fill(kHalfMany, joined, kept);
    }
    // One rename shows both names, first the one that was taken and then the one the file came
    // back as. The pair's order matters here.
    if (report.renamed.size() == 1) {
        text += fill(kRenamedOne, organizer::shorten_file_name(report.renamed[0].first, kShownNameLimit),
                     organizer::shorten_file_name(report.renamed[0].second, kShownNameLimit));
    } else if (report.renamed.size() >= 2) {
        text += fill(kRenamedMany, report.renamed.size());
    }
    if (history_failed) text += kHistoryNotUpdated.str();
    return text;
}

// A copy on the portable drive can be undone from whichever computer it is plugged into. A move
// fails the second test even when `on_stick` is true, so it needs the machine that recorded it.
bool undoable_here(const std::string& machine, bool on_stick, store::OperationKind kind, const std::string& this_machine) {
    return machine == this_machine || (on_stick && kind == store::OperationKind::Copy);
}

core::Sentence<UndoReport> undo_operation(const pet::PetApp& app, core::AppState& state, const store::OperationRecord& record) {
    // From here until the archive knows what was done, a quit waits for this undo.
    auto work = DiskWork::begin(DiskWork::Kind::Undo);
    // Without a work token the program is already closing, so the undo is refused before a single
    // file is touched.
    if (!work) return std::unexpected(kClosingNothingUndone.str());
    const bool portable = state.paths.portable_root_dir.has_value();
    log_info(core::kCommandsLog, "annullo l'operazione {} ({}, {} file, {})", record.id,
             record.kind == store::OperationKind::Move ? "move" : "copy", record.live_documents.size(),
             portable ? "Delete" : "Trash");
    // The job borrows raw pointers to the store and to the stop flag. They stay good because
    // `work` and `state` outlive the blocking call below; handing the job to something that
    // outlives this function would break that.
    const UndoWork job{
        .platform = app.platform,
        .store = state.store.get(),
        .data_dir = state.paths.data_dir,
        .operation = record,
        .portable = portable,
        .stop = &work->stop(),
    };
    const bool move = record.kind == store::OperationKind::Move;
    // `app` is captured by reference, which holds only because the callback is used within the
    // blocking call. `move` is copied.
    const UndoProgress progress = [&app, move](std::size_t index, std::size_t total, const std::string& name) {
        undoing_progress(app, move, index, total, name);
    };
    auto ran = run_blocking([&] { return run_undo_work(job, progress); });
    // An empty result means the work failed as a whole, so there is no outcome to summarise. Files
    // kept one by one are not this case: they come back inside the outcome.
    if (!ran) {
        log_error(core::kCommandsLog, "annullamento interrotto: {}", "il lavoro è fallito");
        return std::unexpected(kUndoInterrupted.str());
    }
    const organizer::RestoreOutcome& restored = ran->restored;
    for (const auto& issue : restored.kept) log_info(core::kCommandsLog, "annullamento: tengo {}: {}", issue.name, issue.reason);
    if (restored.stopped)
        log_info(core::kCommandsLog, "annullamento fermato dalla chiusura: {} file fatti su {}", restored.done_ids.size(),
                 record.live_documents.size());
    // Only whether this is set reaches the summary, which then adds that the history was not
    // updated. The files are already handled by now, so the report is returned all the same.
    std::optional<std::string> history_failure;
    if (!state.store) history_failure = core::kNoArchive.str();
    else if (ran->history_failure) history_failure = core::kArchiveProblem.str();
    if (ran->history_failure) log_error(core::kCommandsLog, "storico dopo l'annullamento: {}", *ran->history_failure);

    UndoReport report{restored.restored, restored.renamed, restored.removed, restored.kept};
    // A program on its way out says and shows nothing more.
    if (restored.stopped || quitting_during_disk_work()) return report;
    start_refresh_undo_item();
    // Kept files alone decide the pet's mood. Renames and a history failure change the text but
    // not the animation.
    const bool clean = report.kept.empty();
    const std::string summary = undo_summary(report, history_failure.has_value());
    pet::play_anim_for(app, clean ? pet::Anim::Happy : pet::Anim::Confused, 3000);
    pet::say_answer(app, summary, clean ? pet::BubbleMood::Success : pet::BubbleMood::Info, 7000);
    return report;
}

// Reads the operation twice, before and after waiting for the undo lock, and goes on only if it is
// still the requested one and still reads the same to the user. The lock is then held until the
// undo ends.
core::Sentence<UndoReport> undo_last(const pet::PetApp& app, core::AppState& state, std::int64_t operation_id) {
    wait_for_start_recovery(app, state.store.get());
    // What the history showed of a tidy-up still under way is not what an undo of
    // it would do once it ends.
    if (operation_growing(operation_id)) return std::unexpected(kStillTidying.str());
    // Has to come before the lock: it captures what the operation looked like before any wait, to
    // be compared with the reading made under the lock.
    const auto shown = read_last(state);
    std::lock_guard undoing(state.undo);
    if (!state.store) return std::unexpected(core::kNoArchive.str());
    auto last = read_last(state);
    if (!last) return std::unexpected(last.error());
    if (!*last) return std::unexpected(kNothingToUndo.str());
    const store::OperationRecord& record = **last;
    if (record.id != operation_id) return std::unexpected(kNoLongerLast.str());
    // Asked just as the tidy-up was put on record: it may have grown while this waited.
    const bool portable = state.paths.portable_root_dir.has_value();
    // The two question texts serve as a comparison of what the user would be told: if 3 files
    // became 5 during the wait, they differ and the undo is refused. When the first read failed or
    // showed another operation there is nothing to compare, and the id check above decides alone.
    if (shown && *shown && (*shown)->id == record.id &&
        undo_question_text(**shown, portable) != undo_question_text(record, portable)) {
        return std::unexpected(kChangedMeanwhile.str());
    }
    if (!undoable_here(record.machine, record.on_stick, record.kind, state.machine_id)) {
        return std::unexpected(kOtherComputer.str());
    }
    return undo_operation(app, state, record);
}

// The text is also used to tell whether an operation changed, so whatever appears in it takes part
// in that check: the file count, the shortened folder name and the closing sentence. Dropping the
// count, for instance, would let a tidy-up that grew pass as the same one.
std::string undo_question_text(const store::OperationRecord& record, bool portable) {
    const std::size_t count = record.live_documents.size();
    const bool english = ui_language() == UiLanguage::English;
    const std::string files = count == 1 ? "1 file" : fmt::format("{} {}", count, english ? "files" : "file");
    const std::string folder =
        organizer::shorten_file_name(record.dest_dir ? organizer::short_folder_display(*record.dest_dir) : std::string(), kShownNameLimit);
    // The move is tested first because its files go back in both setups; `portable` only tells
    // whether copies are deleted or sent to the Trash.
    const TextPair& detail = record.kind == store::OperationKind::Move ? kPutBack
                             : portable                         ? kCopiesDeleted
                                                                : kCopiesToTrash;
    return fill(kAskUndo, files, folder, detail.str());
}

// Describes the last operation, asks without holding the undo lock, then checks twice that the
// operation is still the one described: once without the lock for a quick answer, and once under
// it, which is the check that counts.
void menu_undo(const core::PetHandle& app) {
    const auto state = core::app_state();
    if (!app || !state) return;
    if (!state->store) {
        say_problem(*app, core::kNoArchive.str());
        return;
    }
    // The question describes the history as the start's recovery leaves it.
    wait_for_start_recovery(*app, state->store.get());
    // If the count is 4 here and a clear happens before the question is registered, the callback
    // below finds 5 and withdraws the question.
    const std::uint64_t clears = history_clears();  // before the read the question tells of
    if (tidy_up_under_way()) {
        pet::say_answer(*app, kStillTidying.str(), pet::BubbleMood::Info, 5000);
        return;
    }
    auto last = read_last(*state);
    if (!last) {
        say_problem(*app, last.error());
        return;
    }
    if (!*last) {
        pet::say_answer(*app, kNothingToUndo.str(), pet::BubbleMood::Info, 4000);
        return;
    }
    // Keeps its own copy for the whole wait, since the checks after the answer compare against it.
    // `last` is moved from and must not be read again.
    const store::OperationRecord asked_about = std::move(**last);
    if (!undoable_here(asked_about.machine, asked_about.on_stick, asked_about.kind, state->machine_id)) {
        pet::say_answer(*app, kOtherComputer.str(), pet::BubbleMood::Info, 6000);
        return;
    }
    const bool portable = state->paths.portable_root_dir.has_value();
    const std::string question = undo_question_text(asked_about, portable);
    ask::AskOptions options;
    options.registered = [clears](std::uint64_t id) {
        bool stale = false;
        {
            // Storing the id and comparing the count under one lock leaves no gap: a clear that
            // comes later finds the id, and one that came earlier has already raised the count.
            std::lock_guard lock(undo_question().mutex);
            undo_question().question = id;
            stale = undo_question().clears != clears;
        }
        if (stale) withdraw(id);
    };
    auto answer = ask::ask(*app, question, {ask::ask_button("yes", kUndoButton.str()), ask::ask_button("no", "No")},
                           std::move(options));
    {
        // The id is dropped as soon as the question is over, whatever the answer, so a later clear
        // does not try to withdraw it.
        std::lock_guard lock(undo_question().mutex);
        undo_question().question.reset();
    }
    if (!answer) {
        log_warn(core::kCommandsLog, "domanda dell'annullamento: {}", answer.error());
        say_problem(*app, kQuestionNotShown.str());
        return;
    }
    // No answer counts as "no": nothing is said and nothing is undone.
    if (!*answer || **answer != "yes") return;

    // The same id is not enough: a tidy-up that was under way grew since.
    const auto still_asked = [&](const std::optional<store::OperationRecord>& last) {
        // The text is rebuilt from the fresh record and compared with the one that was on screen,
        // so the "yes" applies only to what the user read.
        return last && last->id == asked_about.id && undo_question_text(*last, portable) == question;
    };
    // Undone or cleared meanwhile, with nothing else left to undo: said as such.
    const auto not_as_asked = [](const std::optional<store::OperationRecord>& last) {
        return last ? kChangedMeanwhile.str() : kNothingToUndo.str();
    };
    wait_for_start_recovery(*app, state->store.get());
    // A newer tidy-up already on record holds the undo lock until it ends: the
    // answer is told now, not at that end, where the tidy-up's own line would take
    // the bubble in the same moment.
    if (auto now = read_last(*state); now && !still_asked(*now)) {
        pet::say_answer(*app, not_as_asked(*now), pet::BubbleMood::Info, 5000);
        return;
    }
    // Held until this function returns, which covers both the last check and the undo itself, as
    // undo_operation requires of its caller.
    std::lock_guard undoing(state->undo);
    if (!state->store) {
        say_problem(*app, core::kNoArchive.str());
        return;
    }
    auto again = read_last(*state);
    if (!again) {
        say_problem(*app, again.error());
        return;
    }
    if (!still_asked(*again)) {
        pet::say_answer(*app, not_as_asked(*again), pet::BubbleMood::Info, 5000);
        return;
    }
    auto undone = tidy::undo_operation(*app, *state, **again);
    // A successful undo has already spoken its own summary, so only an error is left to tell, and
    // not while the program is closing.
    if (!undone && !quitting_during_disk_work()) say_problem(*app, undone.error());
}

void withdraw_undo_question() {
    std::optional<std::uint64_t> question;
    {
        // Raising the count and taking the id in one locked step pairs with the registration
        // callback in menu_undo. The withdrawal itself waits until the lock is released.
        std::lock_guard lock(undo_question().mutex);
        ++undo_question().clears;
        question = undo_question().question;
    }
    if (question) withdraw(*question);
}

}  // namespace brivo::tidy
