// The six document categories. They are stored and exchanged by their Italian
// keys, and maps keyed by category are ordered by the enumeration's position.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace brivo::settings {

enum class Category { Lavoro, Viaggio, Scuola, Fatture, Personale, Altro };

inline constexpr std::array<Category, 6> ALL_CATEGORIES{
    Category::Lavoro,    Category::Viaggio, Category::Scuola,
    Category::Fatture,   Category::Personale, Category::Altro,
};

// "lavoro", "viaggio", "scuola", "fatture", "personale", "altro".
std::string_view category_key(Category category);

// Exactly one of the six keys, case-sensitive; otherwise an error text that
// names the given key and lists the six.
std::expected<Category, std::string> parse_category(std::string_view key);

}  // namespace brivo::settings
