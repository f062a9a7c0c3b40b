// The history of tidy-ups: recording a confirmed tidy-up (its operation, one
// document per file and the kept deadlines as reminders), reading operations and
// single documents back, marking what an undo took back, and clearing the whole
// history.
//
// A tidy-up or an undo at work tells the archive each document's step as soon as
// it is certain, in a small transaction of its own that is on the device when it
// returns: the file placed, the move begun, the copy taken away. A stop at any
// moment then loses nothing already done; the work's note in the data folder only
// has to cover the one file in flight.
#pragma once

#include "settings/category.h"
#include "store/error.h"
#include "store/row.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::store {

class Store;

struct KeptDeadline {
    std::string date;         // "YYYY-MM-DD"
    std::string description;
};

struct TidyupFile {
    std::filesystem::path source_path;
    std::string dest_name;    // file name inside the record's dest_dir
    std::string sha256;       // 64 lower-case hex digits
    std::uint64_t size = 0;
    settings::Category category = settings::Category::Altro;
    std::optional<std::string> doc_date;
    std::optional<std::string> doc_type;
    std::optional<std::string> sender;
    std::string summary;
    std::string keywords;
    bool ocr = false;
    std::optional<std::int64_t> amount_cents;
    std::vector<KeptDeadline> deadlines;
};

struct TidyupRecord {
    bool move_files = false;
    settings::Category category = settings::Category::Altro;
    std::filesystem::path dest_dir;
    std::uint32_t created_dir = 0;  // folder levels the tidy-up created
    std::string machine;            // this computer's identity
    std::string today;              // "YYYY-MM-DD"; older deadlines are not kept
    std::vector<TidyupFile> files;
    // The identity of the note the confirmation kept while it copied (empty: none),
    // kept with the record so that the start after a kill finds its operation and
    // never records a file twice.
    std::string note_id;
};

// One live document as read back. Paths are resolved for this computer; a path
// that cannot be resolved safely (see resolve_stored_path) is absent and the file
// counts as missing.
struct DocumentRecord {
    std::int64_t id = 0;
    std::int64_t operation_id = 0;
    std::optional<std::filesystem::path> source_path;
    std::optional<std::filesystem::path> dest_path;
    std::string dest_name;
    std::string sha256;
    std::uint64_t size = 0;
    settings::Category category = settings::Category::Altro;
    std::optional<std::string> doc_date;
    std::optional<std::string> doc_type;
    std::optional<std::string> sender;
    std::string summary;
    std::optional<std::int64_t> amount_cents;
    // Tidied on another computer (and not stored relative to the portable root).
    bool elsewhere = false;
};

enum class OperationKind { Copy, Move };

struct OperationRecord {
    std::int64_t id = 0;
    std::string created_at;
    OperationKind kind = OperationKind::Copy;
    settings::Category category = settings::Category::Altro;
    std::optional<std::filesystem::path> dest_dir;
    bool on_stick = false;
    std::uint32_t created_dir = 0;
    std::string machine;
    bool undone = false;
    std::vector<DocumentRecord> live_documents;  // by id
};

// The columns every query that yields DocumentRecords selects (positions 0 to 15),
// joining `documents d` with `operations o`.
inline constexpr std::string_view DOC_COLUMNS =
    "SELECT d.id, d.operation_id, d.source_path, d.source_on_stick, d.dest_name, d.sha256, d.size, "
    "d.category, d.doc_date, d.doc_type, d.sender, d.summary, o.dest_dir, o.on_stick, o.machine, "
    "d.amount_cents";

// The key a Category is stored under: the same text as its JSON form.
inline std::string_view category_key_text(settings::Category category) { return category_key(category); }

// The Category of a stored key; an unknown key is logged and reads as "altro".
settings::Category category_from_store(std::string_view key);

// Validates the record (a failure is a Message for the user; nothing is written)
// and records it in one durable transaction: the operation, its documents and, with
// a note id, which operation the note's tidy-up is. Returns the new operation's id.
StoreResult<std::int64_t> record_tidyup_task(Store& store, const TidyupRecord& record);

// Adds the record's documents, validated as above, to the live operation
// `operation_id` in one durable transaction; the operation's own fields of
// `record` are not used.
StoreResult<void> add_tidyup_documents_task(Store& store, std::int64_t operation_id, const TidyupRecord& record);

// Stores an operation's kind ("copy" or "move"), durably; fails when the operation
// is no longer there (the history was cleared).
StoreResult<void> set_operation_kind_task(Store& store, std::int64_t operation_id, OperationKind kind);

// The tidy-up a confirmation's note led to.
struct NotedOperation {
    std::optional<std::int64_t> id;        // none: no file of it was recorded
    std::vector<std::string> names;        // dest_name of every document recorded for it
    bool recorded_whole = false;           // an older build recorded it whole, operation unknown
    bool cleared = false;                  // its tidy-up was cleared from the history since
};
StoreResult<NotedOperation> operation_of_note(Store& store, std::string_view note_id);
// The note is gone: its link to the operation too.
StoreResult<void> forget_note_task(Store& store, std::string_view note_id);

// The newest operation not yet undone, with its live documents; none when every
// operation was undone or there is none.
StoreResult<std::optional<OperationRecord>> last_undoable_operation(Store& store);

// The operation with this id, undone or not, with its live documents.
StoreResult<std::optional<OperationRecord>> operation_by_id(Store& store, std::int64_t id);

// The live document with this id, whatever the state of its operation.
// `this_machine` (when given) decides `elsewhere`.
StoreResult<std::optional<DocumentRecord>> document_by_id(Store& store, std::int64_t id,
                                                          std::optional<std::string_view> this_machine);

// One row laid out as DOC_COLUMNS; fails with Sqlite when a column has another type.
StoreResult<DocumentRecord> read_document_row(const Store& store, const Row& row,
                                              std::optional<std::string_view> this_machine);

// Records an undo, durably: the listed documents (live ones of this operation) are
// marked removed and their live reminders deleted; `whole` also marks the operation
// undone.
StoreResult<void> mark_undone_task(Store& store, std::int64_t operation_id,
                                   const std::vector<std::int64_t>& document_ids, bool whole);

// One tidy-up as the history lists it.
struct OperationSummary {
    std::int64_t id = 0;
    std::string created_at;        // as stored, "%Y-%m-%d %H:%M:%S" local time
    OperationKind kind = OperationKind::Copy;  // "move" only when stored exactly so
    settings::Category category = settings::Category::Altro;
    std::string dest_dir;          // resolved onto this portable root when stored so
    bool on_stick = false;
    std::string machine;
    bool undone = false;
    // Documents still to undo; once undone, every document recorded (saturating).
    std::uint32_t files = 0;
    // A move stopped while it copied (store/meta.h): the files it was to take.
    std::optional<std::uint64_t> stopped_move_planned;
};

// The newest operations first; `limit` is used as 1 when 0 and as 200 above 200.
StoreResult<std::vector<OperationSummary>> list_operations_task(Store& store, std::uint32_t limit);

// Deletes every operation and document (reminders and notes stay), then checkpoints.
// In the same transaction the watched folder's files tidied by them stay settled
// ('tidied'), every note's link to its tidy-up is marked cleared, and the marks of
// moves stopped while they copied go.
StoreResult<void> clear_history_task(Store& store);

}  // namespace brivo::store
