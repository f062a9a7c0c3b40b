// What the tidied documents add up to for the chat's spending questions: the sum
// of the stored amounts, how many documents it counts and those documents,
// narrowed by a full-text text, a year and a month. Copies of one file content
// count once (the newest live copy with an amount, judged before any filter), and
// the total, the count and the documents are read in one statement, under one
// hold of the archive's lock, so they always agree.
#pragma once

#include "store/error.h"
#include "store/history.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brivo::search {

struct SpendingTotals {
    std::int64_t total_cents = 0;
    std::uint32_t count = 0;                // saturated
    std::vector<store::DocumentRecord> documents;  // newest document date first, then highest id
};

// The one statement: ?1 text or NULL, ?2 year, ?3 month.
std::string_view spending_sql();

store::StoreResult<SpendingTotals> spending_totals(store::Store& store, std::string_view machine_id,
                                            std::optional<std::string_view> text, std::optional<std::int32_t> year,
                                            std::optional<std::uint32_t> month);

// How many of the paths are missing or not regular files (links followed).
std::size_t count_missing_files(const std::vector<std::filesystem::path>& paths);

}  // namespace brivo::search
