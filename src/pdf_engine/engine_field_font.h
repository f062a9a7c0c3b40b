// A form's font as a field's drawing uses it: the code of each character and
// the width of each code, read as viewers read them.
#pragma once

#include "engine_standard_fonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::pdf_engine {

class FieldFont {
public:
    // None for a font whose codes or widths viewers would read in a way not
    // known here: composite and Type 3 fonts, a /ToUnicode map, encodings
    // other than WinAnsi and Standard (and their /Differences), a font file
    // whose own encoding counts, a font without widths that is not standard.
    static std::optional<FieldFont> read(QPDFObjectHandle font);
    // A font for the drawing when the default appearance names one the form
    // does not hold, as viewers make it: a standard font by the name's usual
    // meaning ("/Cour" Courier, "/ZaDb" ZapfDingbats), else `otherwise`.
    static FieldFont stand_in(std::string_view resource_name, std::string_view otherwise);

    // The same font in WinAnsiEncoding, for letters its own encoding lacks:
    // only for a Latin standard font without a font file, which viewers draw
    // with their own copy of it, every WinAnsi letter included.
    std::optional<FieldFont> in_win_ansi() const;

    // The first code showing `c`.
    std::optional<unsigned char> code_of(char32_t c) const;
    // In text space units of a 1-point font.
    double width(unsigned char code) const { return widths_[code]; }
    // The dictionary to give the drawing's resources.
    QPDFObjectHandle dictionary() const { return dictionary_; }

private:
    QPDFObjectHandle dictionary_;
    std::optional<StandardFont> standard_;
    bool embedded_ = false;
    std::array<double, 256> widths_{};
    std::map<char32_t, unsigned char> codes_;
};

}  // namespace brivo::pdf_engine
