/*
 * Adds, lists and deletes notes in the store's SQLite database. Text is checked before the store
 * is locked, and each query runs under a hold from StoreAccess::lock. Deleting takes two stages:
 * one transaction removes the row and rebuilds the index, then, with the hold released, the log is
 * checkpointed.
 */
#include "store/notes.h"

#include "common/log.h"
#include "store/internal/log_target.h"
#include "common/text.h"
#include "common/utf8.h"
#include "store/internal/sqlite.h"

#include <algorithm>

namespace brivo::store {
namespace {

constexpr std::size_t NOTE_MAX_CHARS = 1000;
constexpr std::uint32_t NOTES_MAX_LIMIT = 500;

// Deletes the row and remakes the full-text index from the notes table in one transaction, so the
// two change together. An id that matches nothing skips the costly rebuild but still commits, and
// gives false.
StoreResult<bool> delete_and_reindex(sqlite3* db, std::int64_t id) {
    auto transaction = Transaction::begin(db);
    if (!transaction) return fail(transaction);
    if (auto deleted = execute(db, "DELETE FROM notes WHERE id = ?1", {id}); !deleted) return fail(deleted);
    // Read before the rebuild, which is a statement of its own and would put its own row count in
    // place of this one.
    const bool deleted = changed_rows(db) > 0;
    if (deleted) {
        if (auto rebuilt = execute(db, "INSERT INTO notes_fts(notes_fts) VALUES ('rebuild')"); !rebuilt) {
            return fail(rebuilt);
        }
    }
    if (auto committed = transaction->commit(); !committed) return fail(committed);
    return deleted;
}

}  // namespace

StoreResult<std::int64_t> insert_note(Store& store, std::string_view text) {
    constexpr TextPair BAD_LENGTH{"La nota deve avere da 1 a {} caratteri.",
                                  "The note must be 1 to {} characters long."};
    std::string_view trimmed = utf8::trim(text);
    // The limit counts characters of the trimmed text, not bytes, so accented letters cost one
    // each; a text of blanks only has length 0 and is refused.
    std::size_t length = utf8::count_chars(trimmed);
    if (length < 1 || length > NOTE_MAX_CHARS) {
        return std::unexpected(StoreError::message(fill(BAD_LENGTH, NOTE_MAX_CHARS)));
    }
    LockedStore locked = StoreAccess::lock(store);
    if (auto inserted = execute(locked.db(), "INSERT INTO notes(text) VALUES (?1)", {trimmed}); !inserted) {
        return fail(inserted);
    }
    // The id belongs to the connection and the next insert replaces it, so it is read while the
    // hold is still on.
    return sqlite3_last_insert_rowid(locked.db());
}

StoreResult<std::vector<NoteRow>> list_notes_task(Store& store, std::uint32_t limit) {
    const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, NOTES_MAX_LIMIT);
    std::vector<NoteRow> notes;
    LockedStore locked = StoreAccess::lock(store);
    // created_at holds whole seconds, so the id breaks ties: of notes 7 and 8 added in the same
    // second, 8 comes first.
    auto read = for_each_row(
        locked.db(), "SELECT id, text, created_at FROM notes ORDER BY created_at DESC, id DESC LIMIT ?1",
        {std::int64_t{clamped}}, [&](const Row& row) -> StoreResult<void> {
            auto id = row.integer(0);
            if (!id) return fail(id);
            auto text = row.text(1);
            if (!text) return fail(text);
            auto created_at = row.text(2);
            if (!created_at) return fail(created_at);
            notes.push_back(NoteRow{*id, std::move(*text), std::move(*created_at)});
            return {};
        });
    if (!read) return fail(read);
    return notes;
}

StoreResult<bool> delete_note_tx(Store& store, std::int64_t id) {
    StoreResult<bool> deleted;
    {
        // The inner block ends this hold before checkpoint_store is called, and so after the
        // transaction has committed.
        LockedStore locked = StoreAccess::lock(store);
        deleted = delete_and_reindex(locked.db(), id);
    }
    if (deleted && *deleted) {
        // The note is already gone by now, so a failed checkpoint is only logged and the caller
        // still gets true.
        if (auto checkpoint = checkpoint_store(store); !checkpoint) {
            log_warn(STORE_LOG_TARGET, "checkpoint dopo la cancellazione di una nota: {}",
                     display_store_error(checkpoint.error()));
        }
    }
    return deleted;
}

}  // namespace brivo::store
