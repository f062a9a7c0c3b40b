/*
 * Checks both directions between a category and its words: the folder label it gets in each
 * language, and the category read out of a word given by a model. The label function takes the
 * language as an argument, so the process language is left alone here. Reading accepts Italian and
 * English words side by side.
 */
#include "organizer/categories.h"

#include <gtest/gtest.h>

namespace brivo::organizer {
namespace {

TEST(CategoryFolderLabel, NamesEachCategoryInBothLanguages) {
    struct Case {
        settings::Category category;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {settings::Category::Lavoro, "Lavoro", "Work"},         {settings::Category::Viaggio, "Viaggio", "Travel"},
        {settings::Category::Scuola, "Scuola", "School"},       {settings::Category::Fatture, "Fatture", "Invoices"},
        {settings::Category::Personale, "Personale", "Personal"}, {settings::Category::Altro, "Altro", "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(category_folder_label(c.category, UiLanguage::Italian), c.italian);
        EXPECT_EQ(category_folder_label(c.category, UiLanguage::English), c.english);
    }
}

TEST(CategoryFromModelWord, AcceptsTheKeysAndTheirSynonymsInAnyCase) {
    // Letter case and surrounding blanks do not count, and the no-break space U+00A0 is one of
    // those blanks. What is left must match as a whole: "fatture extra" gives Altro although it
    // begins with a known key. Unknown and empty words give Altro as well.
    const std::pair<const char*, settings::Category> cases[] = {
        {"lavoro", settings::Category::Lavoro},     {"WORK", settings::Category::Lavoro},       {"viaggio", settings::Category::Viaggio},
        {"Viaggi", settings::Category::Viaggio},    {" travel\n", settings::Category::Viaggio}, {"scuola", settings::Category::Scuola},
        {"School", settings::Category::Scuola},     {"fatture", settings::Category::Fatture},   {"Fattura", settings::Category::Fatture},
        {"invoice", settings::Category::Fatture},   {"Invoices", settings::Category::Fatture},  {"\u00A0personale", settings::Category::Personale},
        {"Personal", settings::Category::Personale}, {"altro", settings::Category::Altro},     {"other", settings::Category::Altro},
        {"bills", settings::Category::Altro},       {"", settings::Category::Altro},            {"fatture extra", settings::Category::Altro},
    };
    for (const auto& [word, category] : cases) {
        EXPECT_EQ(category_from_model_word(word), category) << word;
    }
}

}  // namespace
}  // namespace brivo::organizer
