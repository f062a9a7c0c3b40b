// The thin layer over SQLite that every archive operation uses: prepared
// statements with positional parameters, the BEGIN IMMEDIATE transaction pattern,
// and the way to the connection behind a Store's lock.
#pragma once

#include "store/error.h"
#include "store/row.h"
#include "store/store.h"

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::store {

// The store's connection, locked for as long as this lives.
class LockedStore {
public:
    sqlite3* db() const { return db_; }

private:
    friend struct StoreAccess;
    LockedStore(std::mutex& mutex, sqlite3* db) : guard_(mutex), db_(db) {}
    std::unique_lock<std::mutex> guard_;
    sqlite3* db_;
};

struct StoreAccess {
    static LockedStore lock(Store& store) {
        return LockedStore(store.mutex_, store.connection_.handle());
    }
};

// The engine's error for `code` on `db`.
StoreError sqlite_error(sqlite3* db, int code);
// A failure of ours in the database layer (unexpected type, missing row ...).
StoreError database_error(std::string description);

// The error of a failed result, passed on.
template <typename T>
std::unexpected<StoreError> fail(const StoreResult<T>& result) {
    return std::unexpected(result.error());
}

inline SqlParam optional_param(const std::optional<std::string>& value) {
    if (value) return std::string_view(*value);
    return nullptr;
}
inline SqlParam optional_param(const std::optional<std::int64_t>& value) {
    if (value) return *value;
    return nullptr;
}

class Statement {
public:
    static StoreResult<Statement> prepare(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Resets the statement and binds ?1, ?2 ... in order. Text is copied.
    StoreResult<void> bind(std::initializer_list<SqlParam> params);
    StoreResult<void> bind(std::span<const SqlParam> params);
    // One step: true when a row is ready.
    StoreResult<bool> step();
    // Steps to the end (for statements that give no rows).
    StoreResult<void> run();
    Row row() const { return Row(statement_); }
    sqlite3_stmt* handle() const { return statement_; }

private:
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

// Prepares, binds and runs one statement that gives no rows.
StoreResult<void> execute(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params = {});
// Runs a batch of statements one by one, in order.
StoreResult<void> execute_script(sqlite3* db, std::string_view script);
// Runs a query and hands every row to `on_row`; the first error ends it.
StoreResult<void> for_each_row(Statement& statement, std::span<const SqlParam> params, const RowHandler& on_row);
StoreResult<void> for_each_row(sqlite3* db, std::string_view sql, std::span<const SqlParam> params,
                               const RowHandler& on_row);
StoreResult<void> for_each_row(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params,
                               const RowHandler& on_row);
// The first column of the single row a query must give, as an integer.
StoreResult<std::int64_t> query_integer(sqlite3* db, std::string_view sql,
                                        std::initializer_list<SqlParam> params = {});
// Rows changed by the last statement.
std::int64_t changed_rows(sqlite3* db);
// A count as an unsigned 32-bit number, saturating.
std::uint32_t saturate_u32(std::int64_t value);

// "BEGIN IMMEDIATE" ... "COMMIT". A transaction that is neither committed nor
// rolled back when it ends is rolled back (a failure of the rollback is dropped).
//
// A durable one is on the device when its commit returns: the connection runs
// with "synchronous = NORMAL", under which a power cut may take back the last
// commits of the write-ahead log; the steps of a tidy-up or an undo must not be
// taken back once the work's note forgets them, so they commit with FULL.
class Transaction {
public:
    static StoreResult<Transaction> begin(sqlite3* db);
    static StoreResult<Transaction> begin_durable(sqlite3* db);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // "COMMIT"; when the connection is still inside a transaction afterwards it is
    // rolled back, and a failed commit returns its error.
    StoreResult<void> commit();
    void rollback();

private:
    Transaction(sqlite3* db, bool durable) : db_(db), durable_(durable) {}
    void end_durability();
    sqlite3* db_;
    bool open_ = true;
    bool durable_ = false;
};

}  // namespace brivo::store
