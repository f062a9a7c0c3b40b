// The font a field's letters are drawn with when the form's own font cannot
// show them, as viewers fall back to a font of their own: DejaVu Sans, from
// the machine's fonts, embedded in the output as a subset of the glyphs the
// drawings use (a composite font, Identity-H, glyph ids kept as they are).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace brivo::pdf_engine {

// DejaVu Sans as the machine has it, read once per process.
class FallbackFont {
public:
    // Null when the machine has no copy (or it cannot be read).
    static const FallbackFont* on_machine();
    ~FallbackFont();
    FallbackFont(const FallbackFont&) = delete;
    FallbackFont& operator=(const FallbackFont&) = delete;

    // The glyph showing `c`; none when the font lacks it.
    std::optional<unsigned> glyph_of(char32_t c) const;
    // In text space units of a 1-point font.
    double width(unsigned glyph) const;
    hb_face_t* face() const { return face_; }

private:
    FallbackFont() = default;
    hb_blob_t* blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    unsigned units_per_em_ = 1000;
};

// The glyph a character the fallback font lacks is drawn with: its .notdef,
// a box as wide as the font's own, so that the text keeps its place.
constexpr unsigned kMissingGlyph = 0;

// One output's copy of the fallback font: the same font dictionary for every
// drawing that falls back, its subset written once they are all drawn.
class EmbeddedFallback {
public:
    EmbeddedFallback(QPDF& pdf, const FallbackFont& font);

    const FallbackFont& font() const { return font_; }
    // The font dictionary the drawings name.
    QPDFObjectHandle dictionary() const { return type0_; }
    // A glyph a drawing shows, for the character `c`.
    void note(unsigned glyph, char32_t c);
    // Writes the subset of the glyphs noted, their widths and characters.
    // False when the subsetter fails: the font is then left without its
    // file, and viewers stand in one of their own, which may not show them.
    bool finish();

private:
    QPDF& pdf_;
    const FallbackFont& font_;
    QPDFObjectHandle type0_, cid_font_, descriptor_;
    std::map<unsigned, char32_t> glyphs_;  // the first character noted for each
};

}  // namespace brivo::pdf_engine
