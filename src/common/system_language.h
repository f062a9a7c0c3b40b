// The interface language the system prefers. On Linux the preferred languages are
// the ones the locale environment names (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG),
// as GLib lists them; the first decides.
#pragma once

#include "common/text.h"

#include <optional>
#include <string_view>

namespace brivo::inline common {

// The rule on the first preferred language: none gives English; otherwise the text,
// trimmed, up to the first '-', '_', '.' or '@' is its primary part, and the
// language is Italian exactly when that part is "it" in any case.
UiLanguage ui_language_from_preferred(std::optional<std::string_view> first_preferred);

// The rule applied to this process's environment.
UiLanguage system_ui_language();

}  // namespace brivo::common
