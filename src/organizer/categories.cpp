#include "organizer/categories.h"

#include "common/utf8.h"
#include "common/unicode.h"

#include <array>
#include <cstddef>
#include <string>

namespace brivo {

std::string_view category_folder_label(Category category, UiLanguage language) {
    static constexpr std::array<TextPair, 6> labels = {{
        {"Lavoro", "Work"},
        {"Viaggio", "Travel"},
        {"Scuola", "School"},
        {"Fatture", "Invoices"},
        {"Personale", "Personal"},
        {"Altro", "Other"},
    }};
    return labels[static_cast<std::size_t>(category)].in(language);
}

Category category_from_model_word(std::string_view word) {
    struct Accepted {
        std::string_view word;
        Category category;
    };
    static constexpr std::array<Accepted, 13> accepted = {{
        {"lavoro", Category::Lavoro},     {"work", Category::Lavoro},
        {"viaggio", Category::Viaggio},   {"viaggi", Category::Viaggio},     {"travel", Category::Viaggio},
        {"scuola", Category::Scuola},     {"school", Category::Scuola},
        {"fatture", Category::Fatture},   {"fattura", Category::Fatture},
        {"invoice", Category::Fatture},   {"invoices", Category::Fatture},
        {"personale", Category::Personale}, {"personal", Category::Personale},
    }};
    const std::string key = unicode::lower_full(utf8::encode(utf8::trim(utf8::decode(word))));
    for (const Accepted& entry : accepted) {
        if (entry.word == key) {
            return entry.category;
        }
    }
    return Category::Altro;
}

}  // namespace brivo
