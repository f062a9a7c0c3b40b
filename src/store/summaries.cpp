/*
 * Answers two aggregate questions about live documents, those with removed_at still NULL. Each
 * function prepares its arguments first, then holds the store's lock for its single query and
 * hands back the first error it meets. SQLite does the grouping and counting; the code here only
 * converts the resulting columns.
 */
#include "store/summaries.h"

#include "store/internal/checks.h"
#include "store/internal/sqlite.h"

#include <fmt/core.h>

#include <algorithm>

namespace brivo::store {
namespace {

constexpr std::uint32_t AMOUNTS_MAX_LIMIT = 200;

// Reads by position, so the order must follow the SELECT in list_amounts_task. Year and sender are
// read as mandatory text, which is why the query wraps both in COALESCE.
StoreResult<AmountRow> read_amount_row(const Row& row) {
    auto year = row.text(0);
    if (!year) return fail(year);
    auto sender = row.text(1);
    if (!sender) return fail(sender);
    auto total = row.integer(2);
    if (!total) return fail(total);
    auto count = row.integer(3);
    if (!count) return fail(count);
    return AmountRow{std::move(*year), std::move(*sender), *total, saturate_u32(*count)};
}

}  // namespace

StoreResult<std::vector<AmountRow>> list_amounts_task(Store& store, std::uint32_t limit) {
    const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, AMOUNTS_MAX_LIMIT);
    // SQLite's lower() folds ASCII letters only: "ACME " and "acme" share a group, "È" and "è" do
    // not. MAX compares bytes, so that group is shown as "acme". Undated documents get year "",
    // which sorts last. The amount condition has to stay equal to the one inside
    // ONE_DOC_PER_CONTENT, or a content could be dropped in favour of a document this query leaves
    // out.
    const std::string sql = fmt::format(
        "SELECT COALESCE(substr(d.doc_date, 1, 4), '') AS y, MAX(trim(COALESCE(d.sender, ''))), "
        "SUM(d.amount_cents) AS total, COUNT(*) FROM documents d "
        "WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND {} "
        "GROUP BY y, lower(trim(COALESCE(d.sender, ''))) ORDER BY y DESC, total DESC LIMIT ?1",
        ONE_DOC_PER_CONTENT);
    std::vector<AmountRow> rows;
    LockedStore locked = StoreAccess::lock(store);
    auto read = for_each_row(locked.db(), sql, {std::int64_t{clamped}}, [&](const Row& row) -> StoreResult<void> {
        auto amount = read_amount_row(row);
        if (!amount) return fail(amount);
        rows.push_back(std::move(*amount));
        return {};
    });
    if (!read) return fail(read);
    return rows;
}

StoreResult<std::uint32_t> count_tidied_between(Store& store, std::string_view from, std::string_view to) {
    if (auto checked = check_date(from); !checked) return fail(checked);
    if (auto checked = check_date(to); !checked) return fail(checked);
    LockedStore locked = StoreAccess::lock(store);
    // The first ten characters of created_at are its date, and dates in this form sort as text, so
    // "2024-05-31 23:59:59" still falls within a range ending "2024-05-31". A range whose start is
    // after its end counts 0.
    auto count = query_integer(locked.db(),
                               "SELECT count(*) FROM documents d JOIN operations o ON o.id = d.operation_id "
                               "WHERE o.undone_at IS NULL AND d.removed_at IS NULL "
                               "AND substr(o.created_at, 1, 10) BETWEEN ?1 AND ?2",
                               {from, to});
    if (!count) return fail(count);
    return saturate_u32(*count);
}

}  // namespace brivo::store
