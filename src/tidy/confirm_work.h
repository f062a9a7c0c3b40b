// The disk work of a confirmed tidy-up and its record, step by step. Each file is
// copied with verification (verified_copy.h) and recorded in the archive as soon as
// its name is on the device: the operation, as a copy, comes with the first file,
// and each later file joins it in a transaction of its own. In move mode, once
// every file is placed and on record, the operation becomes a move and each source
// goes after its checks (move_phase.h).
//
// The note (confirm_journal.h) lives until the archive knows everything: it goes
// when the work ends, and stays for the next start when a write of the archive
// failed, the job failed or a quit stopped the move phase (the start then finishes
// the move). A quit that stops the copy leaves what was placed on record as a copy,
// every original in place, and a notice for the pet to tell at the next start.
//
// From its first record to its end it holds the undo lock: an undo that began
// before (of an older tidy-up) finishes first, and one asked for meanwhile waits
// and then finds this tidy-up the last one.
//
// Blocking, and needs nothing of the program around it: the confirmation runs it
// on the blocking pool, the tests in a child process they kill anywhere.
#pragma once

#include "desktop/platform.h"
#include "organizer/verified_copy.h"
#include "settings/category.h"
#include "store/history.h"
#include "store/store.h"
#include "tidy/move_phase.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brivo::tidy {

struct ConfirmWork {
    const desktop::DesktopPlatform* platform = nullptr;
    store::Store* store = nullptr;      // none: nothing is recorded
    std::filesystem::path data_dir;     // where the note goes; empty: no note
    std::vector<organizer::CopyRequest> copies;
    // What the archive keeps of each file to copy, its disk fields empty.
    std::vector<store::TidyupFile> described;
    std::filesystem::path destination;
    settings::Category category = settings::Category::Altro;
    std::string machine;                // this computer's identity
    std::string today;                  // "YYYY-MM-DD"
    bool move = false;                  // the sources go once everything is on record
    const std::atomic<bool>* stop = nullptr;
    // The undo lock, taken before the first file is recorded and held to the end:
    // no undo meets a tidy-up still being recorded (none: nothing to hold).
    std::mutex* undo_lock = nullptr;
};

struct ConfirmDone {
    organizer::CopyOutcome copied;
    std::optional<std::int64_t> operation_id;
    bool recorded = false;     // every file placed is on record
    bool move_refused = false; // the archive refused to make it a move: every original stays
    bool move_ran = false;     // the move phase ran, or began before a stop
    MovePhase move;            // what it left
    std::uint32_t levels = 0;  // folder levels the copy said it makes
};

ConfirmDone run_confirm_work(const ConfirmWork& work);

}  // namespace brivo::tidy
