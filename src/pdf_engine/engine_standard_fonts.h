// The standard fonts as viewers use them when a PDF names one without a font
// file: the Latin glyph names and their characters, the two encodings form
// fonts use, and each font's glyph widths (the fonts' published metrics).
#pragma once

#include <optional>
#include <string_view>

namespace brivo::pdf_engine {

// Fonts of one set of widths: the oblique Helvetica has Helvetica's, every
// Courier is 600 wide.
enum class StandardFont { Helvetica, HelveticaBold, TimesRoman, TimesBold, TimesItalic, TimesBoldItalic, Courier,
                          Symbol, ZapfDingbats };

// The standard font a /BaseFont stands for, as viewers read the name: its
// blanks dropped, its other usual names ("ArialMT", "TimesNewRomanPS-BoldMT",
// "CourierNew,Italic") taken for the standard ones. None for any other font.
std::optional<StandardFont> standard_font_named(std::string_view base_font);
// Helvetica, Times or Courier: the fonts with the Latin glyphs below.
bool is_latin(StandardFont font);

// The character of a glyph name: a Latin glyph of WinAnsiEncoding or
// StandardEncoding, else as named_glyph_character (engine_glyph_names.h).
std::optional<char32_t> glyph_character(std::string_view name);

enum class BaseEncoding { WinAnsi, Standard };
// The glyph `code` names in `encoding`; empty for a code without one.
std::string_view encoded_glyph(BaseEncoding encoding, unsigned char code);

// The width of a Latin glyph in a Latin standard font, in thousandths of the
// font size; none for a glyph the font lacks or a font that is not Latin.
std::optional<int> standard_width(StandardFont font, std::string_view glyph);
// The width of ZapfDingbats' glyph for `code` of its own encoding; none where
// it has none.
std::optional<int> zapf_dingbats_width(unsigned char code);

}  // namespace brivo::pdf_engine
