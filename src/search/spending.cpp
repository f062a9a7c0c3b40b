#include "search/spending.h"

#include "common/utf8.h"
#include "search/archive_search.h"
#include "store/row.h"
#include "store/summaries.h"

#include <array>
#include <limits>
#include <system_error>

namespace brivo::search {
namespace {

// The counted documents with the total and the count of the whole set beside
// each row (columns 16 and 17), newest first. The copy test runs over every live
// document with an amount before the text and period filters, so a newer copy
// outside the filters hides the older ones inside them.
const std::string kSpendingDocuments =
    std::string(store::DOC_COLUMNS) +
    ", SUM(d.amount_cents) OVER (), COUNT(*) OVER () FROM documents d JOIN operations o ON o.id = d.operation_id "
    "WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND " +
    std::string(store::ONE_DOC_PER_CONTENT) +
    " AND (?1 IS NULL OR d.id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1)) " +
    std::string(store::YEAR_MONTH_CLAUSE) + " ORDER BY d.doc_date DESC, d.id DESC";

store::SqlParam optional_param(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return std::string_view(*text);
}

}  // namespace

std::string_view spending_sql() { return kSpendingDocuments; }

store::StoreResult<SpendingTotals> spending_totals(store::Store& store, std::string_view machine_id,
                                            std::optional<std::string_view> text, std::optional<std::int32_t> year,
                                            std::optional<std::uint32_t> month) {
    std::optional<std::string> match;
    if (text && !utf8::trim(*text).empty()) match = std::string(utf8::trim(*text));
    const std::optional<std::string> year_text = year_parameter(year);
    const std::optional<std::string> month_text = month_parameter(month);
    const std::array<store::SqlParam, 3> params{optional_param(match), optional_param(year_text), optional_param(month_text)};

    SpendingTotals totals;
    auto read = query_rows(store, kSpendingDocuments, params, [&](const store::Row& row) -> store::StoreResult<void> {
        if (totals.documents.empty()) {
            auto total = row.integer(16);
            if (!total) return std::unexpected(total.error());
            auto count = row.integer(17);
            if (!count) return std::unexpected(count.error());
            totals.total_cents = *total;
            totals.count = static_cast<std::uint32_t>(
                std::min<std::int64_t>(*count, std::numeric_limits<std::uint32_t>::max()));
            // Every counted document comes as a row: room for all of them at once, as
            // growing a list of 100,000 records step by step moves them again and again.
            totals.documents.reserve(totals.count);
        }
        auto document = read_document_row(store, row, machine_id);
        if (!document) return std::unexpected(document.error());
        totals.documents.push_back(std::move(*document));
        return {};
    });
    if (!read) return std::unexpected(search::fts_error_text(read.error()));
    return totals;
}

std::size_t count_missing_files(const std::vector<std::filesystem::path>& paths) {
    std::size_t missing = 0;
    for (const auto& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) ++missing;
    }
    return missing;
}

}  // namespace brivo::search
