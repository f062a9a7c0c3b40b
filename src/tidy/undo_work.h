// The disk work of undoing a tidy-up and its record, step by step: restore_files
// (undo_on_disk.h) puts each file back or takes its copy away, and the archive
// retires each document as soon as it is done, in a transaction of its own. At the
// end the operation is marked undone when nothing of it is left, else it stays the
// last undoable one for another try.
//
// The note (undo_journal.h) lives until the archive knows everything: it goes when
// the work ends and the archive took every step, and stays for the next start when
// a write failed or the job failed. A quit stops the put-back in progress; what was
// done is already on record.
//
// Blocking, and needs nothing of the program around it: the undo runs it on the
// blocking pool, the tests in a child process they kill anywhere.
#pragma once

#include "desktop/platform.h"
#include "organizer/undo_on_disk.h"
#include "store/history.h"
#include "store/store.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brivo::tidy {

struct UndoWork {
    const desktop::DesktopPlatform* platform = nullptr;
    store::Store* store = nullptr;   // none: nothing is recorded
    std::filesystem::path data_dir;  // where the note goes; empty: no note
    store::OperationRecord operation;
    bool portable = false;           // removed copies are deleted, not trashed
    const std::atomic<bool>* stop = nullptr;
};

// Hears each document as its work begins (restore_files' `starting`).
using UndoProgress = std::function<void(std::size_t index, std::size_t total, const std::string& name)>;

struct UndoDone {
    organizer::RestoreOutcome restored;
    std::optional<std::string> history_failure;  // the archive's error, as the log words it
};

// What restore_files is asked for an operation's live documents.
organizer::UndoRequest undo_request(const store::OperationRecord& record, bool portable);

UndoDone run_undo_work(const UndoWork& work, const UndoProgress& progress = {});

}  // namespace brivo::tidy
