#include "organizer/categories.h"

#include <gtest/gtest.h>

namespace brivo {
namespace {

TEST(CategoryFolderLabel, NamesEachCategoryInBothLanguages) {
    struct Case {
        Category category;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {Category::Lavoro, "Lavoro", "Work"},         {Category::Viaggio, "Viaggio", "Travel"},
        {Category::Scuola, "Scuola", "School"},       {Category::Fatture, "Fatture", "Invoices"},
        {Category::Personale, "Personale", "Personal"}, {Category::Altro, "Altro", "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(category_folder_label(c.category, UiLanguage::Italian), c.italian);
        EXPECT_EQ(category_folder_label(c.category, UiLanguage::English), c.english);
    }
}

TEST(CategoryFromModelWord, AcceptsTheKeysAndTheirSynonymsInAnyCase) {
    const std::pair<const char*, Category> cases[] = {
        {"lavoro", Category::Lavoro},     {"WORK", Category::Lavoro},       {"viaggio", Category::Viaggio},
        {"Viaggi", Category::Viaggio},    {" travel\n", Category::Viaggio}, {"scuola", Category::Scuola},
        {"School", Category::Scuola},     {"fatture", Category::Fatture},   {"Fattura", Category::Fatture},
        {"invoice", Category::Fatture},   {"Invoices", Category::Fatture},  {"\u00A0personale", Category::Personale},
        {"Personal", Category::Personale}, {"altro", Category::Altro},     {"other", Category::Altro},
        {"bills", Category::Altro},       {"", Category::Altro},            {"fatture extra", Category::Altro},
    };
    for (const auto& [word, category] : cases) {
        EXPECT_EQ(category_from_model_word(word), category) << word;
    }
}

}  // namespace
}  // namespace brivo
