// A form field's text drawn as viewers draw it from the field's default
// appearance (/DA): its font read from the form's /DR, its size chosen
// when the appearance leaves it to the viewer, its lines, cells or list
// rows laid out as poppler lays them out.
#pragma once

#include "engine_fallback_font.h"
#include "engine_field_font.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::pdf_engine {

class ChoiceOptions;

// Characters, or codes drawn as they are (a ZapfDingbats caption).
struct Text {
    std::u32string characters;
    bool codes = false;
};
// A PDF text string's characters, as viewers read it: UTF-16 after its byte
// order mark, else PDFDocEncoding. None for UTF-16 of an odd length.
std::optional<std::u32string> characters_of(const std::string& raw);
// As much of a PDF text string as can be read: UTF-16 of an odd length
// without its last byte.
std::u32string readable_part(const std::string& raw);
// A caption's bytes as the codes a forced ZapfDingbats draws: each byte, or
// each UTF-16 unit cut to its low byte.
Text codes_of(const std::string& raw);
// What viewers count as the length of a string: UTF-16 units, else bytes.
std::size_t length_of(const std::string& raw);

// The fonts of a document's drawings, made once for all its widgets.
struct DrawingFonts {
    std::map<QPDFObjGen, QPDFObjectHandle> in_win_ansi;  // by the font they stand for
    std::map<QPDFObjGen, std::optional<FieldFont>> read;  // the forms' fonts, each read once
    // The fallback font, made at its first use; its subset is written by
    // finish_fallback once every widget is drawn.
    std::unique_ptr<EmbeddedFallback> fallback;
};
// Writes the fallback font the drawings of `fonts` used, if any.
void finish_fallback(DrawingFonts& fonts);

enum DrawFlags : unsigned {
    kMarked = 1,  // as a text field's value, marked /Tx
    kLines = 2,   // on several lines
    kZapf = 4,    // in ZapfDingbats, whatever font the appearance names
};

// Draws the text of one widget: the content of its normal appearance and
// the fonts it uses.
class FieldText {
public:
    FieldText(QPDF& pdf, QPDFObjectHandle resources, DrawingFonts& cache);

    // False once something could not be drawn as viewers draw it: drawn as
    // well as it can be.
    bool drawable() const { return drawable_; }
    // The widget's border is drawn: text stays inside it.
    void clip_at_border() { clip_ = true; }
    // The resources of the drawing: the fonts it uses, by the names the
    // form's /DR gives them.
    QPDFObjectHandle resources() const { return resources_; }

    // `input` in a `dx` by `dy` box inside a border `border` wide, aligned by
    // `quadding` (0 left, 1 centred, 2 right): on one line, in `combs`
    // cells, or on several lines (kLines). Empty when the appearance names
    // no font: viewers then draw no text either.
    std::string text(const Text& input, const std::optional<std::string>& default_appearance, double dx, double dy,
                     double border, int quadding, unsigned flags, int combs = 0);
    // A list box's rows from `top`, the chosen ones white on black: those
    // its box shows (viewers draw the others outside it, where nothing of
    // them shows).
    std::string list(ChoiceOptions& options, std::size_t top, const std::optional<std::string>& default_appearance,
                     double dx, double dy, double border, int quadding);

private:
    // Each character of a text and the code it is drawn with (-1: none).
    using Encoded = std::vector<std::vector<std::pair<char32_t, int>>>;
    // The font the default appearance names by `name`, from the form's /DR
    // or as viewers make one up, with `texts` in its codes. When that font
    // cannot show them all, or cannot be read here, the fallback font (the
    // letters it lacks as its .notdef box); without one on the machine, the
    // font the name stands for, the letters it lacks left out.
    const FieldFont* font_for(const std::string& name, std::string_view otherwise, const std::vector<Text>& texts,
                              Encoded& encoded);
    // Codes of the font in use as a PDF string.
    std::string shown(const std::vector<unsigned>& codes) const;

    QPDF& pdf_;
    DrawingFonts& cache_;
    QPDFObjectHandle resources_ = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts_ = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle known_fonts_ = QPDFObjectHandle::newNull();
    std::optional<FieldFont> font_;
    bool drawable_ = true;
    bool clip_ = false;
};

}  // namespace brivo::pdf_engine
