// Month abbreviations for dates shown to the user. Fixed tables, never the
// process locale (GTK sets that from the environment, and a user text must not
// change with it).
#pragma once

#include "common/text.h"

#include <string_view>

namespace brivo::inline common {

// Month 1 to 12: "gen" ... "dic" in Italian, "Jan" ... "Dec" in English; empty
// outside 1..12.
std::string_view month_abbreviation(UiLanguage language, int month);

}  // namespace brivo::common
