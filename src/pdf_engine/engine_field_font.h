// A form's font as a field's drawing uses it: the code of each character and
// the width of each code, read as viewers read them.
#pragma once

#include "engine_font_maps.h"
#include "engine_standard_fonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::pdf_engine {

class EmbeddedFallback;

class FieldFont {
public:
    // None for a font whose codes or widths viewers would read in a way not
    // known here. Known: simple fonts in WinAnsiEncoding or StandardEncoding
    // and their /Differences (glyph names), with their widths or a standard
    // font's; composite fonts in Identity-H with a font file, through their
    // /ToUnicode and /W. Not known: Type 3 fonts, other encodings and CMaps,
    // a simple font's /ToUnicode, a symbolic font file's own encoding, a font
    // without widths that is not standard, a broken /W or /ToUnicode.
    static std::optional<FieldFont> read(QPDFObjectHandle font);
    // A font for the drawing when the default appearance names one the form
    // does not hold, as viewers make it: a standard font by the name's usual
    // meaning ("/Cour" Courier, "/ZaDb" ZapfDingbats), else `otherwise`.
    static FieldFont stand_in(std::string_view resource_name, std::string_view otherwise);
    // The output's fallback font: every character has a code (its glyph, or
    // the .notdef box), noted in `embedded` as it is drawn.
    static FieldFont fallback(EmbeddedFallback& embedded);

    // The same font in WinAnsiEncoding, for letters its own encoding lacks:
    // only for a Latin standard font without a font file, which viewers draw
    // with their own copy of it, every WinAnsi letter included.
    std::optional<FieldFont> in_win_ansi() const;

    // The first code showing `c` (for the fallback font, noted as drawn).
    std::optional<unsigned> code_of(char32_t c) const;
    // In text space units of a 1-point font.
    double width(unsigned code) const;
    // Bytes a code takes in a string: 1, or 2 for a composite font.
    int code_bytes() const { return metrics_->code_bytes; }
    // The dictionary to give the drawing's resources.
    QPDFObjectHandle dictionary() const { return dictionary_; }

private:
    // Read once, shared by the copies the drawings hold.
    struct Metrics {
        int code_bytes = 1;
        std::array<double, 256> widths{};  // a simple font's
        std::vector<WidthRun> runs;        // a composite font's, in thousandths
        double default_width = 0;          // a composite font's /DW, in thousandths
        std::map<char32_t, unsigned> codes;
    };
    static std::optional<FieldFont> read_composite(QPDFObjectHandle font);

    QPDFObjectHandle dictionary_;
    std::optional<StandardFont> standard_;
    bool embedded_ = false;
    std::shared_ptr<const Metrics> metrics_;
    EmbeddedFallback* fallback_ = nullptr;
};

}  // namespace brivo::pdf_engine
