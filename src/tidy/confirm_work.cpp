#include "tidy/confirm_work.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "tidy/confirm_journal.h"
#include "tidy/stop_notices.h"
#include "tidy/undo_item.h"

namespace brivo::tidy {

namespace {

// Records each file as it is placed; after a refused write, no other is tried.
class PlacedRecorder {
public:
    PlacedRecorder(const ConfirmWork& work, const ConfirmJournal& journal)
        : work_(work), journal_(journal), used_(work.described.size(), false) {}
    // Before the undo lock goes: an undo waiting for it finds the operation whole.
    ~PlacedRecorder() {
        if (operation_id_) operation_grown(*operation_id_);
    }
    PlacedRecorder(const PlacedRecorder&) = delete;
    PlacedRecorder& operator=(const PlacedRecorder&) = delete;

    void record(const organizer::CopiedFile& file) {
        if (work_.store == nullptr || failed_) return;
        if (work_.undo_lock != nullptr && !undoing_.owns_lock()) undoing_ = std::unique_lock(*work_.undo_lock);
        store::TidyupRecord record;
        record.move_files = false;  // until every file is on record, every original stays
        record.category = work_.category;
        record.dest_dir = work_.destination;
        record.created_dir = journal_.levels();
        record.machine = work_.machine;
        record.today = work_.today;
        record.note_id = journal_.id();
        record.files.push_back(document_of(file));
        if (!operation_id_) {
            auto id = store::record_tidyup_task(*work_.store, record);
            if (id) {
                operation_id_ = *id;
                mark_operation_growing(*id);
                log_info(core::kCommandsLog, "operazione {} registrata", *id);
            } else {
                refused(id.error());
            }
        } else if (auto added = store::add_tidyup_documents_task(*work_.store, *operation_id_, record); !added) {
            refused(added.error());
        }
        if (!failed_) ++recorded_;
    }

    std::optional<std::int64_t> operation_id() const { return operation_id_; }
    bool all_recorded(std::size_t placed) const { return work_.store != nullptr && !failed_ && recorded_ == placed; }
    bool failed() const { return failed_; }

private:
    // The description the preview gave the file, its disk fields now known.
    store::TidyupFile document_of(const organizer::CopiedFile& file) {
        return placed_document(work_.described, used_, work_.category, file.source, file.name, file.sha256, file.size);
    }

    void refused(const store::StoreError& error) {
        log_error(core::kCommandsLog, "storico: {}", store::display_store_error(error));
        failed_ = true;
    }

    const ConfirmWork& work_;
    const ConfirmJournal& journal_;
    std::vector<bool> used_;
    std::optional<std::int64_t> operation_id_;
    std::size_t recorded_ = 0;
    bool failed_ = false;
    std::unique_lock<std::mutex> undoing_;  // held from the first record to the end of the work
};

// The note goes, then its link in the archive (the other way round, a kill in
// between would leave a note whose files a start records a second time).
void end_note(ConfirmJournal& journal, const ConfirmWork& work) {
    const std::string id = journal.id();
    journal.end();
    if (work.store != nullptr && !id.empty())
        if (auto forgotten = store::forget_note_task(*work.store, id); !forgotten)
            log_warn(core::kCommandsLog, "storico: nota {} non dimenticata: {}", id,
                     store::display_store_error(forgotten.error()));
}

}  // namespace

ConfirmDone run_confirm_work(const ConfirmWork& work) {
    ConfirmJournal journal(work.data_dir, work.destination, work.category, work.described, work.move);
    PlacedRecorder recorder(work, journal);
    organizer::CopyWatch watch = journal.watch(work.stop);
    watch.placed = [&recorder](const organizer::CopiedFile& file) { recorder.record(file); };

    ConfirmDone done;
    done.copied = organizer::copy_batch(*work.platform, work.copies, work.destination, watch);
    done.levels = journal.levels();
    done.operation_id = recorder.operation_id();
    done.recorded = recorder.all_recorded(done.copied.files.size());
    if (done.copied.files.empty() || work.store == nullptr) {
        end_note(journal, work);
        return done;
    }
    if (!done.recorded) {
        // The archive refused a file: the next start records what it missed.
        journal.keep();
        return done;
    }
    if (done.copied.stopped) {
        const StopNotice notice{StopNotice::Kind::Copied, work.destination, done.copied.files.size(),
                                work.copies.size(), 0, done.operation_id, work.move};
        const std::string key = journal.id().empty() ? std::to_string(*done.operation_id) : journal.id();
        if (!keep_stop_notice(*work.store, key, notice)) {
            journal.keep();
            return done;
        }
        end_note(journal, work);
        return done;
    }
    if (!work.move) {
        end_note(journal, work);
        return done;
    }

    // Move mode: from here the operation is a move, and a stop leaves the note for
    // the next start to finish it.
    journal.moving(*done.operation_id);
    if (auto kind = store::set_operation_kind_task(*work.store, *done.operation_id, store::OperationKind::Move); !kind) {
        log_error(core::kCommandsLog, "storico: {}", store::display_store_error(kind.error()));
        done.move_refused = true;
        end_note(journal, work);
        return done;
    }
    done.move_ran = true;
    try {
        done.move = move_sources(done.copied.files, work.destination, work.stop);
    } catch (...) {
        // Nothing is known of the sources: the next start checks each again.
        log_error(core::kCommandsLog, "spostamento interrotto: {}", "il lavoro è fallito");
        done.move.not_moved = not_moved_issues(done.copied.files, kMoveJobFailed.str());
        journal.keep();
        return done;
    }
    if (done.move.stopped) {
        log_info(core::kCommandsLog, "spostamento fermato dalla chiusura: il prossimo avvio lo finisce");
        journal.keep();
        return done;
    }
    end_note(journal, work);
    return done;
}

}  // namespace brivo::tidy
