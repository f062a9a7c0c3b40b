/*
 * Pins the six category keys, their order and their exact spelling, converting in both directions.
 */
#include "settings/category.h"

#include <gtest/gtest.h>

#include <string>

namespace brivo::settings {
namespace {

TEST(Category, KeysComeInCategoryOrder) {
    const char* expected[] = {"lavoro", "viaggio", "scuola", "fatture", "personale", "altro"};
    ASSERT_EQ(ALL_CATEGORIES.size(), 6u);
    for (std::size_t i = 0; i < ALL_CATEGORIES.size(); ++i) {
        // Enum values start at 0 without gaps, so each equals its position in the list.
        EXPECT_EQ(static_cast<std::size_t>(ALL_CATEGORIES[i]), i);
        EXPECT_EQ(category_key(ALL_CATEGORIES[i]), expected[i]);
        auto parsed = parse_category(expected[i]);
        ASSERT_TRUE(parsed) << expected[i];
        EXPECT_EQ(*parsed, ALL_CATEGORIES[i]);
    }
}

// Matching is exact: capitals, surrounding spaces, near spellings and empty text are refused, with
// no fallback to "altro".
TEST(Category, AnyOtherTextIsAnErrorListingTheSixKeys) {
    for (const char* text : {"Lavoro", "LAVORO", "", " altro", "altro ", "others", "fattura"}) {
        auto parsed = parse_category(text);
        ASSERT_FALSE(parsed) << '"' << text << '"';
        for (const char* key : {"lavoro", "viaggio", "scuola", "fatture", "personale", "altro"}) {
            EXPECT_NE(parsed.error().find(key), std::string::npos) << parsed.error();
        }
    }
}

}  // namespace
}  // namespace brivo::settings
