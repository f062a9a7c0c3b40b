/*
 * Finds a usable DejaVu Sans once per process and builds a composite PDF font from it, in which
 * the codes drawings write are the font's own glyph numbers. The constructor creates the three
 * linked dictionaries at once, so that drawings can refer to the font before its glyphs are known.
 * Drawings then pass each glyph they show to note(), and finish(), called after the last of them,
 * writes the name, widths, character map and subset from that one collection. Numbers from the
 * font are in its own units and are scaled to thousandths of an em for the PDF.
 */
#include "engine_fallback_font.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <dlfcn.h>
#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::pdf_engine {

namespace {

// Where DejaVu Sans may be: beside the engine (a package carrying its own
// copy), then where Debian and the other usual systems install it.
std::vector<std::string> places() {
    std::vector<std::string> found;
#ifdef BRIVO_TEST_PROBE
    // Test builds: another file, or none at all (a missing file).
    if (const char* chosen = std::getenv("BRIVO_TEST_FALLBACK_FONT"); chosen != nullptr) return {chosen};
#endif
    // dladdr gives the path of the binary that holds this function, so the copy beside the engine
    // is found whatever the working directory. It goes first in the list, and on_machine() takes
    // the first file that loads.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FallbackFont::on_machine), &info) != 0 && info.dli_fname != nullptr) {
        found.push_back((std::filesystem::path(info.dli_fname).parent_path() / "fonts" / "DejaVuSans.ttf").string());
    }
    for (const char* known : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
                              "/usr/share/fonts/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
                              "/usr/local/share/fonts/DejaVuSans.ttf"}) {
        found.emplace_back(known);
    }
    return found;
}

// Font tables are big-endian. The bytes FC 03 make 0xFC03, 64515 unsigned, which the cast turns
// into -1021. The caller must know that two bytes are there.
std::int16_t signed_at(const char* data, unsigned at) {
    return static_cast<std::int16_t>((static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]));
}

// The font's box from its 'head' table, in font units; a usual one when the
// table is short.
std::array<int, 4> font_box(hb_face_t* face) {
    hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned length = 0;
    const char* data = hb_blob_get_data(head, &length);
    std::array<int, 4> box{-1021, -463, 1793, 1232};
    // The four box values are 16-bit numbers at offsets 36 to 42, so the last one ends at byte 44.
    if (data != nullptr && length >= 44) {
        box = {signed_at(data, 36), signed_at(data, 38), signed_at(data, 40), signed_at(data, 42)};
    }
    // The values were copied into `box`, so the table can be released here; `data` points into it
    // and is dead afterwards.
    hb_blob_destroy(head);
    return box;
}

// At most three decimals, with trailing zeros dropped: 500.0 is written as 500.
QPDFObjectHandle number(double value) { return QPDFObjectHandle::newReal(value, 3, true); }

// A UTF-16BE code of `c`, in hexadecimal.
std::string utf16_hex(char32_t c) {
    if (c < 0x10000) return fmt::format("{:04X}", static_cast<unsigned>(c));
    // Characters past U+FFFF take a surrogate pair. For U+1F600, v is 0xF600: its high bits give
    // D83D, its low ten bits DE00, and the result is "D83DDE00".
    const char32_t v = c - 0x10000;
    return fmt::format("{:04X}{:04X}", static_cast<unsigned>(0xD800 + (v >> 10)), static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
}

// The name of a subset: six capitals drawn from the glyphs it holds, so that
// the same drawing gives the same file.
std::string subset_tag(const std::map<unsigned, char32_t>& glyphs) {
    std::uint64_t hash = 1469598103934665603ULL;
    // The map runs in glyph order, so the order in which drawings noted their glyphs does not
    // change the tag. The multiplication wraps around, as unsigned arithmetic may.
    for (const auto& [glyph, c] : glyphs) {
        hash = (hash ^ glyph) * 1099511628211ULL;
        hash = (hash ^ c) * 1099511628211ULL;
    }
    std::string tag;
    for (int k = 0; k < 6; ++k) {
        // Base-26 digits, lowest first: a hash of 27 would give "BBAAAA".
        tag += static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

}  // namespace

const FallbackFont* FallbackFont::on_machine() {
    // The static is initialised once, even with several threads calling. A null result is kept
    // too: a font installed later is not seen until the process restarts.
    static const std::unique_ptr<FallbackFont> loaded = [] {
        std::unique_ptr<FallbackFont> font;
        for (const std::string& place : places()) {
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(place.c_str());
            if (blob == nullptr) continue;
            hb_face_t* face = hb_face_create(blob, 0);
            // HarfBuzz makes a face out of any bytes, so a file that is no font shows only by
            // having no glyphs. The search then goes on with the next place.
            if (hb_face_get_glyph_count(face) == 0 || hb_face_get_upem(face) == 0) {
                hb_face_destroy(face);
                hb_blob_destroy(blob);
                continue;
            }
            font.reset(new FallbackFont());
            font->blob_ = blob;
            font->face_ = face;
            font->font_ = hb_font_create(face);
            font->units_per_em_ = hb_face_get_upem(face);
            // With the scale equal to the units per em, HarfBuzz reports advances in font units,
            // which width() relies on when it divides.
            hb_font_set_scale(font->font_, static_cast<int>(font->units_per_em_), static_cast<int>(font->units_per_em_));
            break;
        }
        return font;
    }();
    return loaded.get();
}

FallbackFont::~FallbackFont() {
    // Each call drops the reference this object holds. HarfBuzz fonts hold their face and faces
    // their blob, so whatever still uses one of them keeps it alive.
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
}

std::optional<unsigned> FallbackFont::glyph_of(char32_t c) const {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing-glyph box, so it counts as not found. Glyphs past 0xFFFF are refused
    // because the text codes are two bytes wide.
    if (!hb_font_get_nominal_glyph(font_, c, &glyph) || glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    return glyph;
}

double FallbackFont::width(unsigned glyph) const {
    // An advance of 1024 in a font of 2048 units per em gives 0.5, written as 500 in the PDF's
    // width entries.
    return static_cast<double>(hb_font_get_glyph_h_advance(font_, glyph)) / units_per_em_;
}

EmbeddedFallback::EmbeddedFallback(QPDF& pdf, const FallbackFont& font) : pdf_(pdf), font_(font) {
    const std::array<int, 4> box = font_box(font.face());
    // With 2048 units per em, a box edge at -1021 becomes -498.535.
    const double scale = 1000.0 / hb_face_get_upem(font.face());
    // A new HarfBuzz font is scaled to the face's units per em, so these metrics come in font
    // units and take the same `scale` as the box. The fallback variants supply a value even where
    // the font's tables have none.
    hb_font_t* metrics = hb_font_create(font.face());
    hb_position_t ascent = 0, descent = 0, cap_height = 0;
    hb_ot_metrics_get_position_with_fallback(metrics, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent);
    hb_ot_metrics_get_position_with_fallback(metrics, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descent);
    hb_ot_metrics_get_position_with_fallback(metrics, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap_height);
    hb_font_destroy(metrics);

    // The dictionaries are indirect objects: what finish() adds to them later reaches every
    // drawing that already refers to the font.
    descriptor_ = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /Flags 32 /ItalicAngle 0 /StemV 80 >>"));
    descriptor_.replaceKey("/FontBBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                            number(box[0] * scale), number(box[1] * scale),
                                            number(box[2] * scale), number(box[3] * scale)}));
    descriptor_.replaceKey("/Ascent", number(ascent * scale));
    descriptor_.replaceKey("/Descent", number(descent * scale));
    descriptor_.replaceKey("/CapHeight", number(cap_height * scale));
    cid_font_ = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /CIDToGIDMap /Identity >>"));
    cid_font_.replaceKey("/FontDescriptor", descriptor_);
    // The width for any glyph that /W does not list is that of the missing-glyph box.
    cid_font_.replaceKey("/DW", number(font.width(kMissingGlyph) * 1000));
    type0_ = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"));
    type0_.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{cid_font_}));
}

// emplace keeps the first character when a glyph comes again. The missing glyph stands for many
// different characters, so it maps to U+FFFD and not to whichever came first.
void EmbeddedFallback::note(unsigned glyph, char32_t c) { glyphs_.emplace(glyph, glyph == kMissingGlyph ? U'\uFFFD' : c); }

bool EmbeddedFallback::finish() {
    const std::string name = "/" + subset_tag(glyphs_) + "+DejaVuSans";
    // The loop copies handles, not dictionaries, so the keys land in the shared objects. The same
    // tagged name has to stand in both font dictionaries and the descriptor.
    for (QPDFObjectHandle font : {type0_, cid_font_}) font.replaceKey("/BaseFont", QPDFObjectHandle::newName(name));
    descriptor_.replaceKey("/FontName", QPDFObjectHandle::newName(name));

    // Each glyph's width, and the character it shows.
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    std::string pairs;
    std::size_t in_block = 0;
    std::string cmap_blocks;
    // A CMap allows at most 100 entries in a bfchar block, so 250 glyphs make blocks of 100, 100
    // and 50. The test for zero keeps exactly 200 glyphs from ending in an empty block.
    auto close_block = [&] {
        if (in_block > 0) cmap_blocks += fmt::format("{} beginbfchar\n{}endbfchar\n", in_block, pairs);
        pairs.clear();
        in_block = 0;
    };
    for (const auto& [glyph, c] : glyphs_) {
        widths.appendItem(QPDFObjectHandle::newInteger(glyph));
        widths.appendItem(QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{number(font_.width(glyph) * 1000)}));
        // Glyph 36 noted for "A" gives the line "<0024> <0041>".
        pairs += fmt::format("<{:04X}> <{}>\n", glyph, utf16_hex(c));
        if (++in_block == 100) close_block();
    }
    close_block();
    cid_font_.replaceKey("/W", widths);
    const std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                             "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                             cmap_blocks +
                             "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    type0_.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf_, cmap));

    // Everything written so far stays when a step below fails; only /FontFile2 is then absent.
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) return false;
    hb_set_t* kept = hb_subset_input_glyph_set(input);
    for (const auto& [glyph, c] : glyphs_) hb_set_add(kept, glyph);
    // Layout tables would bring glyphs of their own; the drawing needs none.
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                         HB_TAG('k', 'e', 'r', 'n'), HB_TAG('M', 'A', 'T', 'H')}) {
        hb_set_add(dropped, tag);
    }
    // Glyph numbers must survive subsetting, since the text codes, /W and /ToUnicode all use them;
    // renumbered glyphs would show the wrong letters. The .notdef outline has to be asked for, or
    // missing characters would be drawn as blanks.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                         HB_SUBSET_FLAGS_NO_HINTING);
    hb_face_t* subset = hb_subset_or_fail(font_.face(), input);
    hb_subset_input_destroy(input);
    if (subset == nullptr) return false;
    hb_blob_t* bytes = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(bytes, &length);
    // Copied with its length, as font data contains zero bytes, and before the blob that owns it
    // is released.
    const std::string file = data != nullptr ? std::string(data, length) : std::string();
    hb_blob_destroy(bytes);
    hb_face_destroy(subset);
    if (file.empty()) return false;
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_, file);
    // A TrueType font program needs its uncompressed length here, whatever filter the stream is
    // later written with.
    stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(file.size())));
    descriptor_.replaceKey("/FontFile2", stream);
    return true;
}

}  // namespace brivo::pdf_engine
