/*
 * Carries out a confirmed tidy-up and has the pet tell the result. confirm_locked holds the
 * pending batch's mutex while it checks the edit, plans names and destination, runs the disk work
 * through run_blocking and clears the batch once at least one file was copied. It hands a Finished
 * value to confirm_batch, which picks the outfit, sentence, mood and animation from it and opens
 * the folder with the lock already released. A run stopped by the quit still returns its report,
 * but without any of these reactions.
 */
#include "tidy/confirm.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/time.h"
#include "common/utf8.h"
#include "model_download/proposals.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "tidy/batch_destination.h"
#include "tidy/batch_edit.h"
#include "tidy/confirm_work.h"
#include "tidy/disk_work_quit.h"
#include "tidy/drop_flow.h"
#include "tidy/drop_notes.h"
#include "tidy/move_phase.h"
#include "tidy/recovery_gate.h"
#include "tidy/tidyup_record.h"
#include "tidy/undo_item.h"

#include <mutex>

namespace brivo::tidy {

namespace {

// The English sentences have one more placeholder than the Italian ones, for "file" or "files", so
// confirm_outcome_line fills each language with its own argument list. The last placeholder takes
// the cannot-undo sentence or nothing.
constexpr TextPair kSomeFailed{"Ho {} {} file in {}, ma {} no: guarda l'anteprima.{}",
                               "I {} {} {} to {}, but {} didn't make it: check the preview.{}"};
constexpr TextPair kCopiedVerb{"copiato", "copied"};
constexpr TextPair kMovedVerb{"spostato", "moved"};
constexpr TextPair kSomeLeft{"Ho messo {} file in {}, ma {}: guarda l'anteprima.{}",
                             "I put {} {} in {}, but {}: check the preview.{}"};
constexpr TextPair kOneLeft{"1 originale è rimasto al suo posto", "1 original stayed where it was"};
constexpr TextPair kManyLeft{"{} originali sono rimasti al loro posto", "{} originals stayed where they were"};
constexpr TextPair kDoneMovedOne{"Fatto! {} file spostato in {}.{}", "Done! {} {} moved to {}.{}"};
constexpr TextPair kDoneMovedMany{"Fatto! {} file spostati in {}.{}", "Done! {} {} moved to {}.{}"};
constexpr TextPair kDoneCopied{"Fatto! {} file in {}.{}", "Done! {} {} in {}.{}"};

// The folder's last component as text, the whole path when it has none.
std::string folder_display(const std::filesystem::path& folder) {
    // A path that ends in a slash has an empty filename, so "/srv/a/" is shown whole.
    const std::string name = utf8::lossy(folder.filename().native());
    return name.empty() ? utf8::lossy(folder.native()) : name;
}

// What the confirmation leaves for the pet once the lock is released.
struct Finished {
    ConfirmReport report;
    std::filesystem::path folder;
    // False without a store or when the work was not recorded; the spoken line then adds that this
    // cannot be undone.
    bool recorded = false;
    bool stopped = false;  // the quit stopped the copy
    std::uint64_t preview_token = 0;
};

// The log's account of a copy the quit stopped.
void log_stopped_copy(const organizer::CopyOutcome& copied, std::uint32_t levels, const std::filesystem::path& folder) {
    std::error_code error;
    // exists also answers false when the check itself fails, so !error keeps such a failure from
    // being logged as a removed folder.
    const bool folder_gone = levels > 0 && copied.files.empty() && !std::filesystem::exists(folder, error) && !error;
    log_info(core::kCommandsLog, "riordino fermato dalla chiusura: {} file copiati in {}, {} non copiati{}",
             copied.copied.size(), copied.destination, copied.failed.size(),
             folder_gone ? ", cartella creata rimossa" : "");
}

// Steps that run under the pending-batch lock; a failure leaves the batch pending.
core::Sentence<Finished> confirm_locked(const pet::PetApp& app, core::AppState& state, const BatchEdit& edit) {
    // Held until the function returns, disk work included, so no other holder of this mutex can
    // replace or clear the batch while pending is in use.
    std::lock_guard batch_lock(state.pending_batch.mutex);
    auto& pending = state.pending_batch.value;
    if (!pending) return std::unexpected(kNoBatchWaiting.str());
    // An edit from an older preview stops here; plan_copies does not compare batch ids itself.
    if (pending->id != edit.batch_id) return std::unexpected(kBatchGone.str());
    auto plan = plan_copies(edit, *pending);
    if (!plan) return std::unexpected(plan.error());

    // The date comes from all the items of the pending batch, including those the edit leaves out.
    auto destination = plan_batch_destination(state, app.platform, plan->folder_name, batch_date(pending->items),
                                              edit.category);
    if (!destination) return std::unexpected(destination.error());
    if (destination->warning) log_info(core::kCommandsLog, "destinazione: {}", *destination->warning);
    // Moving needs a batch dropped in move mode, a setting that still says so, and a store to
    // record it. If the setting was switched off after the drop, the files are only copied.
    const bool move_mode = pending->move_files && core::copy_settings(state).organizer.move_files && state.store;

    // From here until the disk is settled a quit waits for this confirmation.
    auto work = DiskWork::begin(DiskWork::Kind::Confirm);
    if (!work) return std::unexpected(kClosingNothingCopied.str());
    // None before the start has finished what stopped work left.
    wait_for_start_recovery(app, state.store.get());
    // The job borrows the stop flag from work and the undo lock from state, and the lambda
    // captures it by reference, so all of them must stay alive until run_blocking returns.
    const ConfirmWork job{
        .platform = app.platform,
        .store = state.store.get(),
        .data_dir = state.paths.data_dir,
        .copies = plan->copies,
        .described = described_copies(plan->copies, edit, *pending),
        .destination = destination->folder,
        .category = edit.category,
        .machine = state.machine_id,
        .today = format_date(local_now().date),
        .move = move_mode,
        .stop = &work->stop(),
        .undo_lock = &state.undo,
    };
    auto ran = run_blocking([&] { return run_confirm_work(job); });
    // No outcome came back, so there are no counts to report.
    if (!ran) {
        log_error(core::kCommandsLog, "copia interrotta: {}", "il lavoro è fallito");
        return std::unexpected(kCopyInterrupted.str());
    }
    const organizer::CopyOutcome& copied = ran->copied;
    if (copied.stopped) log_stopped_copy(copied, ran->levels, destination->folder);
    if (copied.copied.empty()) {
        // The quit is tested before the failures, so files skipped because of it are not presented
        // as copy errors. Otherwise the first failure's reason speaks for all of them.
        if (copied.stopped) return std::unexpected(kClosingNothingCopied.str());
        if (!copied.failed.empty()) return std::unexpected(fill(kNoneCopiedBecause, copied.failed[0].reason));
        return std::unexpected(kNoneCopied.str());
    }

    Finished done;
    // The quit can interrupt the copy or the move, and either one keeps the pet silent in
    // confirm_batch.
    done.stopped = copied.stopped || ran->move.stopped;
    done.folder = destination->folder;
    done.report.destination_dir = copied.destination;
    done.report.copied = copied.copied;
    done.report.failed = copied.failed;
    done.recorded = state.store && ran->recorded;
    // After a stopped copy moved stays false and not_moved stays empty, so the report reads as a
    // plain copy.
    if (move_mode && !copied.stopped) {
        // Only a recorded tidy-up may lose its sources: the archive is what undoes it.
        if (ran->move_ran) {
            done.report.not_moved = ran->move.not_moved;
            done.report.moved = true;
        } else {
            // moved stays false here, and the copied files are reported as originals left in
            // place.
            done.report.not_moved = not_moved_issues(copied.files, kNotRecorded.str());
        }
    }
    log_info(core::kCommandsLog, "riordino ({}) in {}: {} pubblicati, {} non riusciti, {} originali rimasti",
             done.report.moved ? "move" : "copy", done.report.destination_dir, done.report.copied.size(),
             done.report.failed.size(), done.report.not_moved.size());
    // The batch is used up even when some files failed: confirming it again is refused.
    pending.reset();
    // Read while the lock still holds back a drop waiting to store its batch: the
    // close below must not shut the preview that drop opens next.
    done.preview_token = pet::current_preview_token(app);
    return done;
}

}  // namespace

// Failed copies come before originals left behind, and those before plain success. With 3 copied,
// 1 failed and 2 left behind, the line gives the 3 and the 1 and points to the preview without
// naming the 2.
std::string confirm_outcome_line(const ConfirmReport& report, const std::string& dir, bool recorded) {
    const std::size_t n = report.copied.size(), f = report.failed.size(), k = report.not_moved.size();
    const bool english = ui_language() == UiLanguage::English;
    const std::string files = n == 1 ? "file" : "files";
    const std::string sfx = recorded ? std::string() : kCannotUndoThis.str();
    if (f > 0) {
        const std::string verb = report.moved ? kMovedVerb.str() : kCopiedVerb.str();
        return english ? fill(kSomeFailed, verb, n, files, dir, f, sfx) : fill(kSomeFailed, verb, n, dir, f, sfx);
    }
    if (k > 0) {
        const std::string part = k == 1 ? kOneLeft.str() : fill(kManyLeft, k);
        return english ? fill(kSomeLeft, n, files, dir, part, sfx) : fill(kSomeLeft, n, dir, part, sfx);
    }
    // The Italian participle agrees with the number, "1 file spostato" but "2 file spostati", so a
    // move needs two sentences; the copy sentence has no participle.
    const TextPair& done = !report.moved ? kDoneCopied : (n == 1 ? kDoneMovedOne : kDoneMovedMany);
    return english ? fill(done, n, files, dir, sfx) : fill(done, n, dir, sfx);
}

core::Sentence<ConfirmReport> confirm_batch(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state,
                                      const BatchEdit& edit) {
    // The lambda limits the life of under_way and of the batch lock: both have ended before the
    // pet speaks or the folder opens.
    auto finished = [&] {
        const TidyUpUnderWay under_way;
        return confirm_locked(*app, *state, edit);
    }();
    if (!finished) {
        // A program on its way out says nothing more.
        if (!quitting_during_disk_work()) say_problem(*app, finished.error());
        return std::unexpected(finished.error());
    }
    const ConfirmReport& report = finished->report;
    if (finished->stopped || quitting_during_disk_work()) return report;

    pet::set_outfit(*app, edit.category);
    const std::string line = confirm_outcome_line(report, folder_display(finished->folder), finished->recorded);
    // These branches follow the same order as confirm_outcome_line, so mood and animation match
    // the case the sentence tells.
    if (!report.failed.empty()) {
        pet::play_anim_for(*app, pet::Anim::Confused, 4000);
        pet::say_answer(*app, line, pet::BubbleMood::Error, 7000);
    } else if (!report.not_moved.empty()) {
        pet::play_anim_for(*app, pet::Anim::Confused, 3000);
        pet::say_answer(*app, line, pet::BubbleMood::Info, 7000);
    } else {
        pet::play_anim_for(*app, pet::Anim::Happy, 3000);
        pet::say_answer(*app, line, pet::BubbleMood::Success, 5000);
        // Only full success closes the preview, because the other two sentences send the user to
        // it. The token limits this to the preview that was current when the batch was cleared.
        pet::close_preview_later_if_current(*app, finished->preview_token, kPreviewCloseMs);
        model_download::offer_autostart_after_tidy_up(app, state);
    }
    // The folder is opened after partial results too. A failure to open it is only logged, since
    // the files are already in place and the report stands.
    auto opened = run_blocking([&] { return app->platform->open_path(finished->folder); });
    if (!opened) {
        log_warn(core::kCommandsLog, "apertura cartella {}: {}", report.destination_dir, "il lavoro è fallito");
    } else if (!*opened) {
        log_warn(core::kCommandsLog, "apertura cartella {}: {}", report.destination_dir, opened->error().text());
    }
    return report;
}

}  // namespace brivo::tidy
