/*
 * Fits names into the byte limit by charging prefix and extension first and shortening only the
 * stem, one whole character at a time.
 */
#include "organizer/internal/name_rules.h"

#include "common/utf8.h"
#include "organizer/folder_language.h"
#include "organizer/names.h"

namespace brivo::organizer {

std::string default_stem() {
    return folder_language() == UiLanguage::Italian ? "Documento" : "Document";
}

void trim_end_dots_and_spaces(std::u32string& text) {
    while (!text.empty() && (text.back() == U'.' || text.back() == U' ')) {
        text.pop_back();
    }
}

void cut_to_bytes(std::u32string& text, std::size_t max_bytes) {
    std::size_t bytes = utf8::encoded_length(text);
    while (bytes > max_bytes && !text.empty()) {
        bytes -= utf8::encoded_length(text.back());
        text.pop_back();
    }
}

std::string fitted_name(std::string_view prefix, std::string_view stem, std::string_view extension) {
    const std::size_t fixed = prefix.size() + (extension.empty() ? 0 : 1 + extension.size());
    std::string name(prefix);
    if (fixed + stem.size() > CLEAN_NAME_MAX_BYTES) {
        std::u32string chars = utf8::decode(stem);
        // Prefix "da_verificare_" and extension "pdf" take 14 + 4 bytes, leaving 237 - 18 = 219
        // for the stem. The comparison keeps the unsigned subtraction from wrapping when the fixed
        // part is larger.
        cut_to_bytes(chars, CLEAN_NAME_MAX_BYTES > fixed ? CLEAN_NAME_MAX_BYTES - fixed : 0);
        trim_end_dots_and_spaces(chars);
        // A stem that vanishes in the cut is replaced by the default one.
        name += chars.empty() ? default_stem() : utf8::encode(chars);
    } else {
        name += stem;
    }
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

}  // namespace brivo::organizer
