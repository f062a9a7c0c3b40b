// The six categories as text: their folder labels ("Fatture" / "Invoices") and
// the words accepted from the language model. Template expansion takes labels in
// the folder-name language, the settings page's folder map in the interface
// language. The keys themselves live with `Category` in the settings.
#pragma once

#include "common/text.h"
#include "settings/category.h"

#include <string_view>

namespace brivo::organizer {

std::string_view category_folder_label(settings::Category category, UiLanguage language);

// The model's "categoria" value, trimmed and fully lower-cased: "lavoro"/"work",
// "viaggio"/"viaggi"/"travel", "scuola"/"school", "fatture"/"fattura"/"invoice"/
// "invoices", "personale"/"personal"; anything else is Altro.
settings::Category category_from_model_word(std::string_view word);

}  // namespace brivo::organizer
