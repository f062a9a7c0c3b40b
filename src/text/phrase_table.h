// Ordered phrase tables: the first phrase, in table order, that begins a text.
#pragma once

#include "text/chat_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brivo::text {

// For a static_assert beside each table: every slot holds a phrase, so a table
// typed one entry short fails to compile instead of holding an empty phrase.
template <std::size_t N>
constexpr bool all_filled(const std::array<std::string_view, N>& table) {
    return std::ranges::none_of(table, [](std::string_view phrase) { return phrase.empty(); });
}

// The first phrase of `table` that starts `text` (starts_with_phrase), or none.
inline std::optional<std::string_view> first_phrase(std::string_view text, std::span<const std::string_view> table) {
    for (const std::string_view phrase : table) {
        if (starts_with_phrase(text, phrase)) {
            return phrase;
        }
    }
    return std::nullopt;
}

inline bool starts_with_any(std::string_view text, std::span<const std::string_view> table) {
    return first_phrase(text, table).has_value();
}

// Whole-word membership, compared exactly (the words are already normalised).
inline bool is_one_of(std::string_view word, std::span<const std::string_view> table) {
    return std::ranges::find(table, word) != table.end();
}

}  // namespace brivo::text
