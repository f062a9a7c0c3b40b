// The undo item of the tray and of the pet's menu: before it is clicked it says
// which tidy-up an undo would revert ("Annulla: 3 file in Fatture/2024 (oggi
// 14:30)"), or reads "Annulla ultimo riordino" and cannot be clicked when there is
// nothing to undo, no archive or the archive failed (then a warning is logged).
//
// While a tidy-up is under way its operation grows in the archive file by file
// (and a move-mode one is on record as a copy until its move phase): the item then
// offers nothing, since a question asked now could not say what an undo will do.
//
// Refreshes may finish in any order: one sets the tray's item only when no
// refresh started after it has already done so, so an undone tidy-up is never
// offered again by a slow, older refresh.
#pragma once

#include "common/time.h"
#include "store/history.h"

#include <cstdint>
#include <string>

namespace brivo::tidy {

struct UndoItem {
    std::string text;
    bool enabled = false;
    bool operator==(const UndoItem&) const = default;
};

// The text for an operation, in the interface language now, with `today` the
// local date ("%Y-%m-%d"; another form makes the date show as stored).
std::string undo_item_operation_text(const store::OperationRecord& record, std::string_view today);

// Reads the last undoable operation of the registered application state's
// archive (blocking: on the worker pool); the plain item while a tidy-up is under way.
UndoItem undo_item_text();

// Held by a confirmation from its start to its end: the item is made unavailable
// at once and follows the history again when the last such guard goes.
class TidyUpUnderWay {
public:
    TidyUpUnderWay();
    ~TidyUpUnderWay();
    TidyUpUnderWay(const TidyUpUnderWay&) = delete;
    TidyUpUnderWay& operator=(const TidyUpUnderWay&) = delete;
};
bool tidy_up_under_way();

// The operation a confirmation under way has put on record: it grows file by file,
// and a move-mode one turns from a copy into a move, until the work ends. Marked
// by the confirmation's recorder from its first record to the end of its work.
void mark_operation_growing(std::int64_t operation_id);
void operation_grown(std::int64_t operation_id);
bool operation_growing(std::int64_t operation_id);

// Recomputes the tray's undo item and sets it; blocking. `start_refresh_undo_item`
// runs it as a task of its own and returns at once (the refresh counts as begun).
void refresh_undo_item();
void start_refresh_undo_item();

// How many refreshes have begun. Every change of the history begins one (a tidy-up
// at its start and end, an undo, a clear, the start's recovery), so a page that
// cannot hear events follows the history by asking whether this number moved.
std::uint64_t history_revision();

// A refresh in its two halves: its number, taken when it starts, and the setting
// of the tray's item, skipped when a later-started refresh already set it.
std::uint64_t begin_undo_item_refresh();
void set_undo_item(std::uint64_t refresh, const UndoItem& item);

}  // namespace brivo::tidy
