// Reading rows of the archive. `Row` is one result row, valid only inside the
// callback that receives it (the store's lock is held meanwhile). Columns are
// read by position with strict types: an INTEGER column is not read as text and
// NULL is only accepted where the reader asks for an optional value; any other
// type fails with a Sqlite error.
#pragma once

#include "store/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3_stmt;

namespace brivo::store {

class Store;

// A statement parameter, bound by position (?1, ?2 ...).
using SqlParam = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Row {
public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

    StoreResult<std::int64_t> integer(int column) const;
    StoreResult<std::string> text(int column) const;
    StoreResult<std::optional<std::int64_t>> optional_integer(int column) const;
    StoreResult<std::optional<std::string>> optional_text(int column) const;

private:
    sqlite3_stmt* statement_;
};

using RowHandler = std::function<StoreResult<void>(const Row&)>;

// Runs one read-only query (a statement that would write is refused) with its
// parameters under the store's lock and hands every row to `on_row`; the first
// error, of the query or of the handler, ends it. For the archive searches of
// other modules that read documents through `DOC_COLUMNS`.
StoreResult<void> query_rows(Store& store, std::string_view sql, std::span<const SqlParam> params,
                             const RowHandler& on_row);

}  // namespace brivo::store
