// The characters of glyph names, as fonts name their glyphs in /Differences:
// the Adobe Glyph List's names and the names made of code points.
#pragma once

#include <optional>
#include <string_view>

namespace brivo::pdf_engine {

// The one character `name` stands for: a name of the Adobe Glyph List (those
// for new fonts, and the "afii" names older Cyrillic, Greek, Hebrew and
// Arabic fonts use), "uniXXXX" or "uXXXX" to "uXXXXXX"; a suffix after a
// period ("a.sc") is dropped. None for any other name, and for a name of
// several characters (a ligature).
std::optional<char32_t> named_glyph_character(std::string_view name);

}  // namespace brivo::pdf_engine
