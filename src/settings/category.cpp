/*
 * Converts document categories to their stored keys and back, using one table for both directions
 * so that they cannot disagree.
 */
#include "settings/category.h"

#include <fmt/core.h>

namespace brivo::settings {

namespace {
// Indexed by the enumeration's value, so the order must match Category.
constexpr std::array<std::string_view, 6> KEYS{"lavoro", "viaggio", "scuola", "fatture", "personale", "altro"};
}  // namespace

std::string_view category_key(Category category) {
    return KEYS[static_cast<std::size_t>(category)];
}

std::expected<Category, std::string> parse_category(std::string_view key) {
    for (Category category : ALL_CATEGORIES) {
        if (category_key(category) == key) return category;
    }
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, `altro`",
        key));
}

}  // namespace brivo::settings
