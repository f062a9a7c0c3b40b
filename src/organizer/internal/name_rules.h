// Pieces of the naming rules shared by names.cpp and proposed_names.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivo::organizer {

// "Documento" / "Document" by the folder-name language.
std::string default_stem();

// Removes trailing "." and " " characters.
void trim_end_dots_and_spaces(std::u32string& text);

// Cuts `text` to at most `max_bytes` bytes of UTF-8 at a character boundary.
void cut_to_bytes(std::u32string& text, std::size_t max_bytes);

// `stem` + "." + `extension` (the extension only when not empty), with the stem
// cut at a character boundary (and trailing dots and blanks removed again) so that
// `prefix` + the name stays within CLEAN_NAME_MAX_BYTES.
std::string fitted_name(std::string_view prefix, std::string_view stem, std::string_view extension);

}  // namespace brivo::organizer
