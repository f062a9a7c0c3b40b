/*
 * Takes the first entry of GLib's language list and maps it to one of two interface languages;
 * absent, malformed or unrecognised input gives English.
 */
#include "common/system_language.h"

#include "common/utf8.h"

#include <glib.h>

namespace brivo::inline common {

UiLanguage ui_language_from_preferred(std::optional<std::string_view> first_preferred) {
    if (!first_preferred || !utf8::is_valid(*first_preferred)) return UiLanguage::English;
    const std::string_view text = utf8::trim(*first_preferred);
    // "it_IT.UTF-8" is cut to "it"; without a separator the whole text stays.
    const std::string_view primary = text.substr(0, text.find_first_of("-_.@"));
    // Setting bit 0x20 turns 'I' (0x49) into 'i' (0x69).
    const bool italian = primary.size() == 2 && (primary[0] | 0x20) == 'i' && (primary[1] | 0x20) == 't';
    return italian ? UiLanguage::Italian : UiLanguage::English;
}

UiLanguage system_ui_language() {
    const gchar* const* names = g_get_language_names();
    if (names == nullptr || names[0] == nullptr) return ui_language_from_preferred(std::nullopt);
    return ui_language_from_preferred(std::string_view(names[0]));
}

}  // namespace brivo::common
