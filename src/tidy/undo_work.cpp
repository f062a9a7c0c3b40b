/*
 * Undoes a tidy-up while keeping the disk, the note and the archive in step. The journal's hooks
 * are wrapped so that each finished document goes first into the note and then into the archive.
 * After restore_files returns, a closing call tells the archive what it has not heard yet and
 * whether the operation is finished. The first archive failure stops all further archive writes,
 * and it decides whether the note outlives the work.
 */
#include "tidy/undo_work.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "tidy/stop_notices.h"
#include "tidy/undo_journal.h"

#include <algorithm>
#include <vector>

namespace brivo::tidy {

// Only the documents still live are listed, so undoing again an operation left half undone asks
// just for the remainder.
organizer::UndoRequest undo_request(const store::OperationRecord& record, bool portable) {
    organizer::UndoRequest request;
    request.destination = record.dest_dir;
    request.created_dirs = record.created_dir;
    request.move = record.kind == store::OperationKind::Move;
    request.portable = portable;
    for (const auto& document : record.live_documents) {
        request.files.push_back(organizer::UndoFile{document.id, document.source_path, document.dest_path,
                                                    document.dest_name, document.sha256, document.size});
    }
    return request;
}

UndoDone run_undo_work(const UndoWork& work, const UndoProgress& progress) {
    const organizer::UndoRequest request = undo_request(work.operation, work.portable);
    const std::int64_t operation_id = work.operation.id;
    // Created before anything on the disk changes. If an exception leaves this function, the
    // journal's destructor keeps the note.
    UndoJournal journal(work.data_dir, operation_id);
    UndoDone done;
    std::vector<std::int64_t> retired;
    const auto refused = [&done](const store::StoreError& error) {
        // The first failure is kept, as the one that made the archive fall behind.
        if (!done.history_failure) done.history_failure = store::display_store_error(error);
    };

    organizer::RestoreWatch watch = journal.watch(work.stop);
    watch.starting = progress;
    // Saved before `done` is replaced, because the new hook must still write the note's record.
    // That goes first, and it goes on even after the archive has failed.
    const auto note_done = watch.done;
    watch.done = [&](std::int64_t id) {
        note_done(id);
        if (work.store == nullptr || done.history_failure) return;
        if (auto marked = store::mark_undone_task(*work.store, operation_id, {id}, false); !marked) return refused(marked.error());
        retired.push_back(id);
    };
    done.restored = organizer::restore_files(*work.platform, request, watch);

    if (work.store == nullptr) {
        // With no store the failure is reported, yet the note is ended below: keeping it takes a
        // store as well.
        done.history_failure = "archivio non disponibile";
    } else if (!done.history_failure) {
        // What is left to tell: documents whose copy was already gone. Stopped or
        // with something busy, the operation stays undoable: the next undo takes up
        // the rest.
        std::vector<std::int64_t> rest;
        // With done ids 4, 5 and 6 of which 4 and 6 were retired on the way, only 5 is left to
        // tell.
        for (const std::int64_t id : done.restored.done_ids)
            if (std::find(retired.begin(), retired.end(), id) == retired.end()) rest.push_back(id);
        // A whole undo makes the call even with an empty `rest`, since that call also closes the
        // operation. A partial one with nothing to add skips it.
        const bool whole = !done.restored.retry && !done.restored.stopped;
        if (whole || !rest.empty())
            if (auto marked = store::mark_undone_task(*work.store, operation_id, rest, whole); !marked)
                refused(marked.error());
        // Cut short by a quit: the next start tells what was done and what is left.
        const auto notice = done.restored.stopped
                                ? stopped_undo_notice(operation_id, request.move, work.operation.dest_dir.value_or(""),
                                                      done.restored.done_ids.size(), request.files.size())
                                : std::nullopt;
        // A notice that could not be stored counts as a history failure, so the note stays too.
        if (!done.history_failure && notice && !keep_stop_notice(*work.store, undo_notice_key(operation_id), *notice))
            done.history_failure = "avviso dell'annullamento interrotto non conservato";
    }
    // The archive not told everything: the next start tells it by the note.
    if (done.history_failure && work.store != nullptr) journal.keep();
    else journal.end();
    return done;
}

}  // namespace brivo::tidy
