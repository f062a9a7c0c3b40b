// confirm_batch: the preview page's confirmation that turns the pending batch
// into a finished tidy-up. The user's edit is checked against the batch, each
// file is copied with SHA-256 verification into the destination folder and
// recorded with its description and kept deadlines as soon as it is placed, and in
// move mode the sources that still match their copies are deleted
// (confirm_work.h). Then the pet tells the
// outcome, the folder opens, and after a full success the preview closes and the
// start-at-login offer may follow.
//
// The pending-batch lock is held from the first check until the batch is gone,
// across the copy, record and move jobs: every other reader of the batch (the
// preview commands, a drop that replaces it, a second confirmation) waits. Any
// failure before a file was copied leaves the batch pending and nothing on disk.
//
// A quit during the copy stops it (disk_work_quit.h): what was placed by then is
// on record as a copy, the originals all stay, and the pet tells it at the next
// start. A quit during the move phase stops it too; the next start finishes it.
#pragma once

#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "model_download/model_download.h"
#include "organizer/file_issue.h"
#include "tidy/batch_edit.h"

#include <memory>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr TextPair kCopyInterrupted{"Qualcosa è andato storto durante la copia: gli originali sono al sicuro.",
                                           "Something went wrong while copying: the originals are safe."};
inline constexpr TextPair kNoneCopiedBecause{"Nessun file copiato: {}", "No files were copied: {}"};
inline constexpr TextPair kNoneCopied{"Nessun file copiato.", "No files were copied."};
inline constexpr TextPair kClosingNothingCopied{"Mi sto chiudendo: nessun file copiato.",
                                                "I'm closing: no files were copied."};
inline constexpr TextPair kCannotUndoThis{" Questo riordino non potrò annullarlo.",
                                          " I won't be able to undo this tidy-up."};
// How long after a full success the preview closes.
inline constexpr std::uint64_t kPreviewCloseMs = 1500;

struct ConfirmReport {
    std::string destination_dir;
    std::vector<std::string> copied;   // names placed, in copy order
    std::vector<organizer::FileIssue> failed;     // not copied
    std::vector<organizer::FileIssue> not_moved;  // move mode: copied, source left in place
    bool moved = false;                // the move phase ran
};

// The bubble line for an outcome ({dir} the folder's last component; `recorded`
// false adds the sentence that this tidy-up cannot be undone).
std::string confirm_outcome_line(const ConfirmReport& report, const std::string& dir, bool recorded);

// Confirms the pending batch with the user's edit: the report, or the sentence
// the pet has already said.
core::Sentence<ConfirmReport> confirm_batch(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state,
                                      const BatchEdit& edit);

}  // namespace brivo::tidy
