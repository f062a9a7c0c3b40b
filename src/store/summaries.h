// What the archived documents add up to: the spending summary by year and
// sender, and the number of documents tidied in a date range.
#pragma once

#include "store/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::store {

class Store;

// Counts each file content once: of the live documents with a positive amount
// and the same SHA-256, only the one with the highest id. Written for a query
// over `documents d`; the chat's spending totals use it too.
inline constexpr std::string_view ONE_DOC_PER_CONTENT =
    "NOT EXISTS (SELECT 1 FROM documents d2 WHERE d2.sha256 = d.sha256 AND d2.removed_at IS NULL "
    "AND d2.amount_cents > 0 AND d2.id > d.id)";

// The year-and-month filter of the chat's archive search and spending totals, over
// `documents d`: ?2 a four-digit year or NULL, ?3 a two-digit month or NULL.
inline constexpr std::string_view YEAR_MONTH_CLAUSE =
    "AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3)";

struct AmountRow {
    std::string year;          // first four characters of doc_date; "" without a date
    std::string sender;        // the largest trimmed spelling of the group
    std::int64_t total_cents = 0;
    std::uint32_t count = 0;   // documents summed (saturating)
};

// Per year and sender (trimmed, case-folded), newest year first, then largest
// total; `limit` is used as 1 when 0 and as 200 above 200.
StoreResult<std::vector<AmountRow>> list_amounts_task(Store& store, std::uint32_t limit);

// Live documents of operations not undone, made from `from` to `to` inclusive
// (both "%Y-%m-%d"); saturating.
StoreResult<std::uint32_t> count_tidied_between(Store& store, std::string_view from, std::string_view to);

}  // namespace brivo::store
