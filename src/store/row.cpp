/*
 * Reads result columns with strict types and runs read-only queries for other modules. SQLite
 * would quietly convert a value to whatever type is asked for; here the stored type is checked
 * first and a mismatch becomes a database error. The optional readers deal with NULL themselves
 * and leave the rest to the strict ones.
 */
#include "store/row.h"

#include "store/internal/sqlite.h"

#include <fmt/core.h>

namespace brivo::store {
namespace {

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

// Names the column by index and by its name in the result, for example "colonna 2 (due_time): tipo
// INTEGER invece di TEXT". SQLite may give no name when memory runs out, hence the "?".
StoreError wrong_type(sqlite3_stmt* statement, int column, int wanted, int found) {
    const char* name = sqlite3_column_name(statement, column);
    return database_error(fmt::format("colonna {} ({}): tipo {} invece di {}", column,
                                      name != nullptr ? name : "?", type_name(found), type_name(wanted)));
}

StoreResult<int> column_type(sqlite3_stmt* statement, int column) {
    // SQLite leaves the result undefined for an index out of range, so the bounds are checked
    // before the type is asked for.
    if (column < 0 || column >= sqlite3_column_count(statement)) {
        return std::unexpected(database_error(fmt::format("colonna {} inesistente", column)));
    }
    return sqlite3_column_type(statement, column);
}

}  // namespace

StoreResult<std::int64_t> Row::integer(int column) const {
    auto type = column_type(statement_, column);
    if (!type) return std::unexpected(type.error());
    // Without this check, NULL or a text such as "abc" would read as 0.
    if (*type != SQLITE_INTEGER) return std::unexpected(wrong_type(statement_, column, SQLITE_INTEGER, *type));
    return sqlite3_column_int64(statement_, column);
}

StoreResult<std::string> Row::text(int column) const {
    auto type = column_type(statement_, column);
    if (!type) return std::unexpected(type.error());
    if (*type != SQLITE_TEXT) return std::unexpected(wrong_type(statement_, column, SQLITE_TEXT, *type));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // Asked for after the text, so that it is the length of the UTF-8 form. Building the string
    // with it keeps embedded zero bytes, and the copy is needed because SQLite's pointer doesn't
    // outlive the row.
    int size = sqlite3_column_bytes(statement_, column);
    return std::string(bytes != nullptr ? bytes : "", static_cast<std::size_t>(size));
}

StoreResult<std::optional<std::int64_t>> Row::optional_integer(int column) const {
    auto type = column_type(statement_, column);
    if (!type) return std::unexpected(type.error());
    if (*type == SQLITE_NULL) return std::optional<std::int64_t>();
    auto value = integer(column);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::int64_t>(*value);
}

StoreResult<std::optional<std::string>> Row::optional_text(int column) const {
    auto type = column_type(statement_, column);
    if (!type) return std::unexpected(type.error());
    // Only NULL gives none: an empty text is a value, and any type other than text still fails in
    // text().
    if (*type == SQLITE_NULL) return std::optional<std::string>();
    auto value = text(column);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

// The store stays locked while on_row runs for the rows. Preparing the statement doesn't run it,
// so a write is refused before it has changed anything.
StoreResult<void> query_rows(Store& store, std::string_view sql, std::span<const SqlParam> params,
                             const RowHandler& on_row) {
    LockedStore locked = StoreAccess::lock(store);
    auto statement = Statement::prepare(locked.db(), sql);
    if (!statement) return fail(statement);
    // Other modules read through here; writes stay with this module's own operations.
    if (sqlite3_stmt_readonly(statement->handle()) == 0) {
        return std::unexpected(database_error("query_rows accetta solo letture"));
    }
    return for_each_row(*statement, params, on_row);
}

}  // namespace brivo::store
