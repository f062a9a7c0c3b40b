// Undoing the last tidy-up: only the newest operation not yet undone, only on the
// computer that recorded it (a copy onto the portable drive excepted), one undo at
// a time under the undo lock. The file work is restore_files (organizer): copies
// removed, moved files put back, whatever changed kept; the archive then marks
// the operation undone (whole) or retires only what was handled (a folder was
// unreachable or a file busy: the operation stays undoable for another try).
//
// Two entry points: `undo_last`, the settings page's history, and `menu_undo`,
// the undo item of the tray and of the pet's menu, which asks first and never
// holds the undo lock while its question waits; a clear of the history withdraws
// that question.
#pragma once

#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "model_download/model_download.h"
#include "organizer/file_issue.h"
#include "store/history.h"

#include <cstdint>

#include <string>
#include <utility>
#include <vector>

namespace brivo::tidy {

inline constexpr TextPair kNothingToUndo{"Non c'è niente da annullare.", "There's nothing to undo."};
inline constexpr TextPair kNoLongerLast{"Questo non è più l'ultimo riordino: ricarica lo storico.",
                                        "This is no longer the last tidy-up: reload the history."};
inline constexpr TextPair kOtherComputer{"L'ho fatto su un altro computer: da qui non posso annullarlo.",
                                         "I did that on another computer: I can't undo it from here."};
inline constexpr TextPair kUndoInterrupted{
    "Qualcosa è andato storto mentre annullavo: i file che restano sono al sicuro.",
    "Something went wrong while undoing: the remaining files are safe."};
inline constexpr TextPair kClosingNothingUndone{"Mi sto chiudendo: non ho annullato niente.",
                                               "I'm closing: I didn't undo anything."};
inline constexpr TextPair kChangedMeanwhile{"Nel frattempo è cambiato qualcosa: non ho annullato niente.",
                                            "Something changed in the meantime: I didn't undo anything."};
inline constexpr TextPair kStillTidying{"Sto ancora riordinando: potrai annullarlo quando ho finito.",
                                        "I'm still tidying up: you can undo it once I've finished."};
inline constexpr TextPair kQuestionNotShown{
    "Non riesco a mostrarti la domanda: puoi annullare dallo Storico, nelle Impostazioni.",
    "I can't show you the question: you can undo from History, in Settings."};

struct UndoReport {
    std::vector<std::string> restored;
    std::vector<std::pair<std::string, std::string>> renamed;  // [taken name, name it came back as]
    std::vector<std::string> removed;
    std::vector<organizer::FileIssue> kept;
};

// The summary the pet speaks, in the interface language now.
std::string undo_summary(const UndoReport& report, bool history_failed);

// The machine rule: recorded on this computer, or a copy onto the portable drive.
bool undoable_here(const std::string& machine, bool on_stick, store::OperationKind kind, const std::string& this_machine);

// The shared core; the caller holds the undo lock for the whole call and has just
// read `record` under it. The error is kUndoInterrupted (the file work failed as
// a whole); a history update that fails still answers the report.
core::Sentence<UndoReport> undo_operation(const pet::PetApp& app, core::AppState& state, const store::OperationRecord& record);

// The settings page's undo of the operation it shows as the last one: refused
// when another has become the last or it was recorded on another computer.
core::Sentence<UndoReport> undo_last(const pet::PetApp& app, core::AppState& state, std::int64_t operation_id);

// The menu item's task: describe, ask, and undo on "yes", only when the tidy-up
// is still the one the question described (the same operation, kind and number
// of files). Not while a tidy-up is under way; after the start's recovery.
void menu_undo(const core::PetHandle& app);
// The history was cleared: the menu's undo question, on screen or waiting its
// turn, is withdrawn, since what it offers to undo is no longer on record. Called
// once the clear is done.
void withdraw_undo_question();
// The question's text for an operation, in the interface language now.
std::string undo_question_text(const store::OperationRecord& record, bool portable);

}  // namespace brivo::tidy
