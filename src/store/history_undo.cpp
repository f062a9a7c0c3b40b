// What an undo leaves in the history, and clearing the history.
#include "common/log.h"
#include "store/internal/log_target.h"
#include "common/text.h"
#include "store/history.h"
#include "store/internal/sqlite.h"
#include "store/internal/stopped_move_sql.h"
#include "store/internal/watch_seen_sql.h"

namespace brivo::store {
namespace {

constexpr TextPair ALREADY_UNDONE{"Questa operazione è già stata annullata o non c'è più.",
                                  "This operation has already been undone or no longer exists."};

StoreResult<void> write_undo_marks(sqlite3* db, std::int64_t operation_id,
                                   const std::vector<std::int64_t>& document_ids, bool whole) {
    auto transaction = Transaction::begin_durable(db);
    if (!transaction) return std::unexpected(transaction.error());
    if (whole) {
        auto marked = execute(db,
                              "UPDATE operations SET undone_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                              "WHERE id = ?1 AND undone_at IS NULL",
                              {operation_id});
        if (!marked) return marked;
        if (changed_rows(db) == 0) return std::unexpected(StoreError::message(ALREADY_UNDONE.str()));
    } else {
        auto live = query_integer(db, "SELECT count(*) FROM operations WHERE id = ?1 AND undone_at IS NULL",
                                  {operation_id});
        if (!live) return std::unexpected(live.error());
        if (*live < 1) return std::unexpected(StoreError::message(ALREADY_UNDONE.str()));
    }

    auto remove_document = Statement::prepare(
        db,
        "UPDATE documents SET removed_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
        "WHERE id = ?1 AND operation_id = ?2 AND removed_at IS NULL");
    if (!remove_document) return std::unexpected(remove_document.error());
    auto delete_reminders = Statement::prepare(
        db,
        "UPDATE reminders SET deleted_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
        "WHERE document_id = ?1 AND deleted_at IS NULL");
    if (!delete_reminders) return std::unexpected(delete_reminders.error());

    for (std::int64_t document_id : document_ids) {
        if (auto bound = remove_document->bind({document_id, operation_id}); !bound) return bound;
        if (auto ran = remove_document->run(); !ran) return ran;
        if (changed_rows(db) == 0) continue;  // not a live document of this operation
        if (auto bound = delete_reminders->bind({document_id}); !bound) return bound;
        if (auto ran = delete_reminders->run(); !ran) return ran;
    }
    return transaction->commit();
}

StoreResult<void> delete_history(sqlite3* db) {
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(transaction.error());
    // The watched folder's files still open whose tidy-up is on record: the clear
    // takes that record away, and they stay settled all the same.
    if (auto settled = execute(db, SETTLE_TIDIED_WATCH_FILES_SQL); !settled) return settled;
    // A note of stopped work names its tidy-up by this link: once cleared, its files
    // stay where they are and are recorded nowhere (ids are never handed out again,
    // so no later tidy-up can answer to it).
    // The marks of moves stopped while they copied go with their tidy-ups.
    for (std::string_view sql : std::initializer_list<std::string_view>{
             "UPDATE meta SET value = 'cleared' WHERE substr(key, 1, 10) = 'tidy_note:'", FORGET_STOPPED_MOVES_SQL,
             "DELETE FROM documents", "DELETE FROM operations",
             "INSERT INTO documents_fts(documents_fts) VALUES ('rebuild')"}) {
        if (auto ran = execute(db, sql); !ran) return ran;
    }
    return transaction->commit();
}

}  // namespace

StoreResult<void> mark_undone_task(Store& store, std::int64_t operation_id,
                                   const std::vector<std::int64_t>& document_ids, bool whole) {
    LockedStore locked = StoreAccess::lock(store);
    return write_undo_marks(locked.db(), operation_id, document_ids, whole);
}

StoreResult<void> clear_history_task(Store& store) {
    {
        LockedStore locked = StoreAccess::lock(store);
        if (auto cleared = delete_history(locked.db()); !cleared) return cleared;
    }
    if (auto checkpoint = checkpoint_store(store); !checkpoint) {
        log_warn(STORE_LOG_TARGET, "checkpoint dopo la pulizia dello storico: {}",
                 display_store_error(checkpoint.error()));
    }
    return {};
}

}  // namespace brivo::store
