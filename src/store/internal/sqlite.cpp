/*
 * Wraps the SQLite C interface so that failures come back as StoreResult values and handles are
 * released by destructors. A statement goes through prepare, bind, then step or run, and can be
 * bound again for another round; execute, query_integer and for_each_row do the sequence in one
 * call. A Transaction is begun, then committed, and rolls back if it is destroyed first. Its
 * durable form also raises the connection's synchronous level and puts it back at the end.
 */
#include "store/internal/sqlite.h"

#include "common/log.h"
#include "store/internal/log_target.h"

#include <fmt/core.h>

#include <limits>
#include <utility>

namespace brivo::store {

// SQLite's message belongs to the connection's most recent call, so build the error before
// finalizing or running anything else on it. Without a connection, the generic text for the code
// is used.
StoreError sqlite_error(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return StoreError::sqlite(code, message != nullptr ? message : sqlite3_errstr(code));
}

// Gives failures found by this code, not by SQLite, the same shape as SQLite's own errors.
StoreError database_error(std::string description) {
    return StoreError::sqlite(SQLITE_ERROR, std::move(description));
}

// Compiles the first statement in the text and leaves the rest unused; several in a row belong in
// execute_script.
StoreResult<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc != SQLITE_OK) {
        StoreError error = sqlite_error(db, rc);
        sqlite3_finalize(statement);
        return std::unexpected(std::move(error));
    }
    // Blank or comment-only SQL prepares successfully with a null handle. Refusing it here means a
    // prepared Statement starts with a real one.
    if (statement == nullptr) return std::unexpected(database_error("istruzione SQL vuota"));
    return Statement(db, statement);
}

// The source is left with a null handle, so the statement is finalized once, by its last owner.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
}

StoreResult<void> Statement::bind(std::initializer_list<SqlParam> params) {
    return bind(std::span<const SqlParam>(params.begin(), params.size()));
}

// Resetting first is what allows one statement to be bound and run again in a loop, and clearing
// keeps old values from leaking into the next round. The expected count is the highest parameter
// number: a query using ?1 twice and ?2 once takes 2 values. Without the check, a missing value
// would be bound as NULL.
StoreResult<void> Statement::bind(std::span<const SqlParam> params) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    int expected = sqlite3_bind_parameter_count(statement_);
    if (expected != static_cast<int>(params.size())) {
        return std::unexpected(database_error(
            fmt::format("numero di parametri errato: {} invece di {}", params.size(), expected)));
    }
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const SqlParam& param : params) {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&param)) {
            rc = sqlite3_bind_int64(statement_, index, *number);
        } else if (const auto* text = std::get_if<std::string_view>(&param)) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away as
            // soon as bind returns.
            rc = sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(statement_, index);
        }
        if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
        ++index;
    }
    return {};
}

// True means a row is ready to read, false that the statement has finished.
StoreResult<bool> Statement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(db_, rc));
}

StoreResult<void> Statement::run() {
    while (true) {
        auto stepped = step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) return {};
    }
}

StoreResult<void> execute(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(params); !bound) return bound;
    return statement->run();
}

// Statements before a failing one keep their effect unless the caller has opened a transaction
// around the script.
StoreResult<void> execute_script(sqlite3* db, std::string_view script) {
    const char* cursor = script.data();
    const char* end = script.data() + script.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, cursor, static_cast<int>(end - cursor), &raw, &tail);
        if (rc != SQLITE_OK) {
            StoreError error = sqlite_error(db, rc);
            sqlite3_finalize(raw);
            return std::unexpected(std::move(error));
        }
        // Moves on to the text after the statement just compiled, which ends the loop once nothing
        // is left.
        cursor = tail;
        if (raw == nullptr) continue;  // white space or a comment
        rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) {
            StoreError error = sqlite_error(db, rc);
            sqlite3_finalize(raw);
            return std::unexpected(std::move(error));
        }
        sqlite3_finalize(raw);
    }
    return {};
}

// An error from the handler stops the loop and is returned as it is, so the remaining rows are not
// visited.
StoreResult<void> for_each_row(Statement& statement, std::span<const SqlParam> params, const RowHandler& on_row) {
    if (auto bound = statement.bind(params); !bound) return bound;
    while (true) {
        auto stepped = statement.step();
        if (!stepped) return fail(stepped);
        if (!*stepped) return {};
        if (auto handled = on_row(statement.row()); !handled) return handled;
    }
}

StoreResult<void> for_each_row(sqlite3* db, std::string_view sql, std::span<const SqlParam> params,
                               const RowHandler& on_row) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return fail(statement);
    return for_each_row(*statement, params, on_row);
}

StoreResult<void> for_each_row(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params,
                               const RowHandler& on_row) {
    return for_each_row(db, sql, std::span<const SqlParam>(params.begin(), params.size()), on_row);
}

// Reads the first row only. No row is an error, which a count(*) query never meets, as it yields 0
// when nothing matches.
StoreResult<std::int64_t> query_integer(sqlite3* db, std::string_view sql,
                                        std::initializer_list<SqlParam> params) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return std::unexpected(database_error("nessuna riga restituita"));
    return statement->row().integer(0);
}

// Refers to the last completed INSERT, UPDATE or DELETE on the connection, so call it right after
// the statement in question.
std::int64_t changed_rows(sqlite3* db) { return sqlite3_changes64(db); }

// -5 becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t saturate_u32(std::int64_t value) {
    if (value <= 0) return 0;
    constexpr std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > max ? max : value);
}

// IMMEDIATE takes the write lock at once, so what the transaction reads can't be changed by
// another connection before it writes.
StoreResult<Transaction> Transaction::begin(sqlite3* db) {
    if (auto begun = execute(db, "BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    return Transaction(db, false);
}

StoreResult<Transaction> Transaction::begin_durable(sqlite3* db) {
    // The level can only change outside a transaction; it is the connection's, so
    // it goes back to NORMAL however the transaction ends.
    if (auto full = execute(db, "PRAGMA synchronous = FULL"); !full) return std::unexpected(full.error());
    // No Transaction exists yet to restore the level, so a failed begin must do it here.
    if (auto begun = execute(db, "BEGIN IMMEDIATE"); !begun) {
        (void)execute(db, "PRAGMA synchronous = NORMAL");
        return std::unexpected(begun.error());
    }
    return Transaction(db, true);
}

// The source loses both flags, so its destructor neither rolls back nor resets the level.
Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), open_(std::exchange(other.open_, false)), durable_(std::exchange(other.durable_, false)) {}

Transaction::~Transaction() {
    if (open_) rollback();
    end_durability();
}

// The flag is cleared first, so a second call does nothing. A failure is only logged, because the
// transaction's outcome is already settled.
void Transaction::end_durability() {
    if (!durable_) return;
    durable_ = false;
    if (auto normal = execute(db_, "PRAGMA synchronous = NORMAL"); !normal)
        log_warn(STORE_LOG_TARGET, "archivio: sincronizzazione non riportata a NORMAL: {}",
                 display_store_error(normal.error()));
}

StoreResult<void> Transaction::commit() {
    open_ = false;
    auto committed = execute(db_, "COMMIT");
    // Autocommit is still off when COMMIT failed and left the transaction open, for instance on a
    // busy database. Rolling back frees the connection for the next BEGIN; the caller gets the
    // COMMIT's error.
    if (sqlite3_get_autocommit(db_) == 0) {
        (void)execute(db_, "ROLLBACK");
    }
    end_durability();
    return committed;
}

void Transaction::rollback() {
    open_ = false;
    // SQLite may have rolled back by itself after a serious error such as a full disk, and a
    // ROLLBACK would then fail.
    if (sqlite3_get_autocommit(db_) == 0) {
        (void)execute(db_, "ROLLBACK");
    }
    end_durability();
}

}  // namespace brivo::store
