// Search words and full-text queries: what a chat question about the archive
// becomes before the archive's FTS5 index sees it. `period_filter` takes the
// month and year words out and leaves the search words (folded, stop and noise
// words dropped); `fts_term` quotes one stemmed word so no user text ever reaches
// MATCH as syntax; the AND and OR builders join the terms; the "parole" request
// asks the model for search words when the message's own words found nothing.
//
// Everything here is pure except `ask_search_keywords`, which reads the two
// process-wide languages (interface and folder names).
#pragma once

#include "text/model_answer_error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::search {

struct PeriodFilter {
    std::vector<std::string> words;       // folded, in order of first appearance, no duplicates
    std::optional<std::int32_t> year;     // 1900 to 2099
    std::optional<std::uint32_t> month;   // 1 to 12
    bool operator==(const PeriodFilter&) const = default;
};

// The year, the month and the remaining search words of `text`; `extra` are
// more words to drop (the spending words), compared after folding.
PeriodFilter period_filter(std::string_view text, std::span<const std::string_view> extra = {});

// A leading slice of `word`: a final "s" (not "ss") and then a final vowel are
// dropped while at least 5 characters remain. "bollette" -> "bollett".
std::string_view stem_search_word(std::string_view word);

// One quoted FTS5 term: the stem with its double quotes doubled, exact for words
// of at most 4 characters, a prefix term ("…"*) otherwise.
std::string fts_term(std::string_view word);

// Every word's term joined with " AND "; empty for no words.
std::string fts_and_query(std::span<const std::string> words);

// The keywords' search words (through period_filter, first 8 distinct) as terms
// joined with " OR "; none when no word is left.
std::optional<std::string> fts_or_query(std::span<const std::string> keywords);

// The schema-constrained request ("parole") asking for 1 to 6 search words.
nlohmann::json ask_search_keywords(std::string_view question);
// The "parole" schema.
nlohmann::json search_keywords_schema();

// The model's answer read as 1 to 8 distinct search words.
std::expected<std::vector<std::string>, text::ModelAnswerError> parse_search_keywords(std::string_view answer);

}  // namespace brivo::search
