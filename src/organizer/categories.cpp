/*
 * Maps categories to folder labels by position in a table, and model words to categories by a
 * normalised exact match. The two tables are separate, so a changed label does not change which
 * words are accepted.
 */
#include "organizer/categories.h"

#include "common/utf8.h"
#include "common/unicode.h"

#include <array>
#include <cstddef>
#include <string>

namespace brivo::organizer {

std::string_view category_folder_label(settings::Category category, UiLanguage language) {
    static constexpr std::array<TextPair, 6> labels = {{
        {"Lavoro", "Work"},
        {"Viaggio", "Travel"},
        {"Scuola", "School"},
        {"Fatture", "Invoices"},
        {"Personale", "Personal"},
        {"Altro", "Other"},
    }};
    // The category's numeric value is the index, so the rows must follow the order of the
    // enumerators.
    return labels[static_cast<std::size_t>(category)].in(language);
}

settings::Category category_from_model_word(std::string_view word) {
    struct Accepted {
        std::string_view word;
        settings::Category category;
    };
    // Keep the size equal to the number of rows: a spare entry would hold an empty word and match
    // blank input.
    static constexpr std::array<Accepted, 13> accepted = {{
        {"lavoro", settings::Category::Lavoro},     {"work", settings::Category::Lavoro},
        {"viaggio", settings::Category::Viaggio},   {"viaggi", settings::Category::Viaggio},     {"travel", settings::Category::Viaggio},
        {"scuola", settings::Category::Scuola},     {"school", settings::Category::Scuola},
        {"fatture", settings::Category::Fatture},   {"fattura", settings::Category::Fatture},
        {"invoice", settings::Category::Fatture},   {"invoices", settings::Category::Fatture},
        {"personale", settings::Category::Personale}, {"personal", settings::Category::Personale},
    }};
    // The whole word must match after this: " Viaggi " becomes "viaggi" and is found, "viaggi
    // 2024" is not.
    const std::string key = unicode::lower_full(utf8::encode(utf8::trim(utf8::decode(word))));
    for (const Accepted& entry : accepted) {
        if (entry.word == key) {
            return entry.category;
        }
    }
    return settings::Category::Altro;
}

}  // namespace brivo::organizer
