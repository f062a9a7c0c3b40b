/*
 * Turns a form's font dictionary into two tables, the code that shows each character and the width
 * of each code, or refuses the font when either cannot be told. `read` takes simple fonts itself
 * and hands /Type0 ones to `read_composite`; `stand_in` and `in_win_ansi` build a dictionary and
 * send it back through `read`, so the same rules hold for them. Copies of a font share one
 * `Metrics`, constant once set. The fallback font has no tables of its own: `code_of` and `width`
 * ask the `EmbeddedFallback` instead, and test for it first because its `Metrics` holds little
 * more than the code size.
 */
#include "engine_field_font.h"

#include "engine_fallback_font.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>

namespace brivo::pdf_engine {

namespace {

bool is_name(QPDFObjectHandle object, const char* name) { return object.isName() && object.getName() == name; }

// None both for a missing encoding and for one not handled here; `read` tells the two apart by
// testing the object for null.
std::optional<BaseEncoding> base_encoding(QPDFObjectHandle name) {
    if (is_name(name, "/WinAnsiEncoding")) return BaseEncoding::WinAnsi;
    if (is_name(name, "/StandardEncoding")) return BaseEncoding::Standard;
    return std::nullopt;
}

// A one-byte code read from the file, or 256 for any number outside them:
// counting on from there never comes back in, nor overflows.
long long one_byte_code(QPDFObjectHandle number) {
    if (!number.isInteger()) return 256;
    const long long value = number.getIntValue();
    return value >= 0 && value <= 255 ? value : 256;
}

bool has_font_file(QPDFObjectHandle descriptor) {
    return descriptor.isDictionary() &&
           (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3"));
}

}  // namespace

std::optional<FieldFont> FieldFont::read(QPDFObjectHandle font) {
    if (!font.isDictionary()) return std::nullopt;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (is_name(subtype, "/Type0")) return read_composite(font);
    if (!is_name(subtype, "/Type1") && !is_name(subtype, "/MMType1") && !is_name(subtype, "/TrueType")) {
        return std::nullopt;
    }
    if (!font.getKey("/ToUnicode").isNull()) return std::nullopt;
    FieldFont read;
    auto metrics = std::make_shared<Metrics>();
    read.dictionary_ = font;
    QPDFObjectHandle base_font = font.getKey("/BaseFont");
    if (base_font.isName()) read.standard_ = standard_font_named(base_font.getName().substr(1));
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    double missing_width = 0;
    if (descriptor.isDictionary()) {
        read.embedded_ = has_font_file(descriptor);
        QPDFObjectHandle missing = descriptor.getKey("/MissingWidth");
        if (missing.isNumber()) missing_width = missing.getNumericValue();
        // A symbolic TrueType font file is read through its own tables.
        QPDFObjectHandle flags = descriptor.getKey("/Flags");
        if (read.embedded_ && is_name(subtype, "/TrueType") && flags.isInteger() && (flags.getIntValue() & 4) != 0) {
            return std::nullopt;
        }
    }

    // The glyph of each code: a base encoding, then /Differences.
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    // /Encoding is either a name or a dictionary that may hold a /BaseEncoding. A dictionary
    // without one leaves `base` null, just as a missing /Encoding does, and both mean the font's
    // own encoding.
    QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
    std::optional<BaseEncoding> named = base_encoding(base);
    if (!base.isNull() && !named) return std::nullopt;
    const bool zapf = read.standard_ == StandardFont::ZapfDingbats;
    const bool builtin = !named;
    if (builtin) {
        // The font's own encoding: known for the standard fonts alone.
        if (read.embedded_ || !read.standard_ || read.standard_ == StandardFont::Symbol) return std::nullopt;
        // ZapfDingbats in its own encoding gets no glyph names at all, so `glyphs` stays blank for
        // it and its widths are looked up by code further down.
        if (!zapf) named = BaseEncoding::Standard;
    }
    std::array<std::string, 256> glyphs;
    if (named) {
        for (int code = 0; code < 256; ++code) glyphs[code] = encoded_glyph(*named, static_cast<unsigned char>(code));
    }
    QPDFObjectHandle differences =
        encoding.isDictionary() ? encoding.getKey("/Differences") : QPDFObjectHandle::newNull();
    if (differences.isArray()) {
        if (zapf && builtin) return std::nullopt;
        // A number sets the code and each name takes the next one: [65 /A /B 300 /C] puts A at 65
        // and B at 66, while 300 becomes 256 and C is dropped. Names before the first number start
        // at code 0.
        long long code = 0;
        for (QPDFObjectHandle item : differences.getArrayAsVector()) {
            if (item.isInteger()) {
                code = one_byte_code(item);
            } else if (item.isName()) {
                if (code < 256) glyphs[static_cast<std::size_t>(code)] = item.getName().substr(1);
                ++code;
            }
        }
    }

    // The width of each code: /Widths, else the standard font's own.
    std::array<bool, 256> measured{};
    // PDF widths are in thousandths of the font size, the table in units of a 1-point font: a
    // /MissingWidth of 500 is stored as 0.5. Codes that get no width below keep this one.
    metrics->widths.fill(missing_width * 0.001);
    QPDFObjectHandle widths = font.getKey("/Widths");
    if (widths.isArray()) {
        // With /Widths present every code counts as measured, even one outside the array or with
        // an entry that is no number: its width is then the missing width.
        measured.fill(true);
        QPDFObjectHandle first_char = font.getKey("/FirstChar");
        const long long first = first_char.isInteger() ? first_char.getIntValue() : 0;
        const long long count = widths.getArrayNItems();
        // Codes from the first one, within 0-255 and /LastChar: no sum here
        // reaches past the array's size or 255.
        if (first > -count && first <= 255) {
            // With /FirstChar 32 and 95 widths, the last code is 32 + 95 - 1 = 126, or /LastChar
            // if lower. With /FirstChar -2 and 5 widths, codes 0 to 2 read entries 2 to 4. A
            // negative /LastChar is clamped to -1, so the loop does not run.
            QPDFObjectHandle last_char = font.getKey("/LastChar");
            long long last = last_char.isInteger() ? std::clamp<long long>(last_char.getIntValue(), -1, 255) : 255;
            last = std::min(last, first + count - 1);
            for (long long code = std::max<long long>(first, 0); code <= last; ++code) {
                QPDFObjectHandle width = widths.getArrayItem(static_cast<int>(code - first));
                if (width.isNumber()) metrics->widths[static_cast<std::size_t>(code)] = width.getNumericValue() * 0.001;
            }
        }
    } else if (zapf && builtin) {
        measured.fill(true);
        for (int code = 0; code < 256; ++code) {
            if (auto width = zapf_dingbats_width(static_cast<unsigned char>(code))) {
                metrics->widths[code] = *width * 0.001;
            }
        }
    } else if (read.standard_ && is_latin(*read.standard_)) {
        // Viewers give code 32 the width of a space whatever it names.
        if (auto space = standard_width(*read.standard_, "space")) metrics->widths[32] = *space * 0.001;
        // Here a code counts as measured only when the standard font has a width for its glyph;
        // the others are kept out of `codes` below.
        for (int code = 0; code < 256; ++code) {
            if (auto width = standard_width(*read.standard_, glyphs[code])) {
                metrics->widths[code] = *width * 0.001;
                measured[code] = true;
            }
        }
    } else {
        return std::nullopt;
    }
    // A glyph without a known width is one the font cannot be said to show.
    for (int code = 255; code >= 0; --code) {
        if (!measured[code]) continue;
        // Codes are visited from 255 down, so when several show the same character the lowest is
        // written last and stays: of 65 and 200 both naming A, 65 is kept.
        if (auto c = glyph_character(glyphs[code])) metrics->codes[*c] = static_cast<unsigned>(code);
    }
    read.metrics_ = std::move(metrics);
    return read;
}

// Builds the tables of a two-byte font: characters to codes from the /ToUnicode stream, widths
// from the descendant's /W and /DW. Whatever is missing or cannot be parsed refuses the whole
// font, and `FieldText` then looks for another.
std::optional<FieldFont> FieldFont::read_composite(QPDFObjectHandle font) {
    // Identity-H: each code is two bytes, the glyph's CID, written across.
    if (!is_name(font.getKey("/Encoding"), "/Identity-H")) return std::nullopt;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1) return std::nullopt;
    QPDFObjectHandle cid_font = descendants.getArrayItem(0);
    if (!cid_font.isDictionary() || !(is_name(cid_font.getKey("/Subtype"), "/CIDFontType2") ||
                                      is_name(cid_font.getKey("/Subtype"), "/CIDFontType0"))) {
        return std::nullopt;
    }
    // Without its own file, a viewer has no way to tell a CID's glyph.
    if (!has_font_file(cid_font.getKey("/FontDescriptor"))) return std::nullopt;
    QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
    if (!to_unicode.isStream()) return std::nullopt;
    auto metrics = std::make_shared<Metrics>();
    metrics->code_bytes = 2;
    const std::shared_ptr<Buffer> data = to_unicode.getStreamData(qpdf_dl_generalized);
    auto codes = codes_of_characters(
        std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), 2);
    if (!codes) return std::nullopt;
    auto runs = width_runs(cid_font.getKey("/W"));
    if (!runs) return std::nullopt;
    QPDFObjectHandle default_width = cid_font.getKey("/DW");
    // Kept in thousandths like the runs, unlike the simple font's table; `width` scales both. 1000
    // stands in when /DW is absent.
    metrics->default_width = default_width.isNumber() ? default_width.getNumericValue() : 1000;
    metrics->codes = std::move(*codes);
    metrics->runs = std::move(*runs);
    FieldFont read;
    read.dictionary_ = font;
    read.embedded_ = true;
    read.metrics_ = std::move(metrics);
    return read;
}

// Makes a minimal font dictionary and reads it like one from the file. `otherwise` must name a
// font that `read` accepts without /Widths, a Latin standard font or ZapfDingbats, because the
// result is dereferenced unchecked.
FieldFont FieldFont::stand_in(std::string_view resource_name, std::string_view otherwise) {
    std::string base(otherwise);
    if (resource_name == "/ZaDb") base = "ZapfDingbats";
    else if (resource_name == "/Cour") base = "Courier";
    else if (resource_name == "/TiRo") base = "TimesNewRoman";
    else if (resource_name == "/Helvetica-Bold") base = "Helvetica-Bold";
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    // ZapfDingbats must go without /Encoding: only in its own encoding does `read` take the widths
    // from its table.
    if (base != "ZapfDingbats" && base != "Symbol") {
        dictionary.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    }
    // Known metrics, known encoding: always readable.
    return *read(dictionary);
}

// The font keeps a plain pointer to `embedded`, which must outlive it and all its copies.
// `Metrics` is still needed, as `code_bytes` reads it for every font.
FieldFont FieldFont::fallback(EmbeddedFallback& embedded) {
    FieldFont font;
    font.dictionary_ = embedded.dictionary();
    font.embedded_ = true;
    auto metrics = std::make_shared<Metrics>();
    metrics->code_bytes = 2;
    font.metrics_ = std::move(metrics);
    font.fallback_ = &embedded;
    return font;
}

std::optional<FieldFont> FieldFont::in_win_ansi() const {
    if (embedded_ || !standard_ || !is_latin(*standard_)) return std::nullopt;
    // The changes go to a copy, so the form's own font dictionary stays as it was for the other
    // fields using it.
    QPDFObjectHandle copy = QPDFObjectHandle(dictionary_).shallowCopy();
    // The old widths are listed by code in the old encoding and would be wrong for the new one;
    // without them `read` takes the standard font's. Replacing /Encoding also drops any
    // /Differences.
    for (const char* key : {"/Widths", "/FirstChar", "/LastChar", "/ToUnicode"}) copy.removeKey(key);
    copy.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    return read(copy);
}

std::optional<unsigned> FieldFont::code_of(char32_t c) const {
    if (fallback_ != nullptr) {
        // A character the fallback lacks still gets a code, that of the missing glyph, so this
        // branch never returns none. Noting it changes the shared `EmbeddedFallback`, although
        // this method is const.
        const unsigned glyph = fallback_->font().glyph_of(c).value_or(kMissingGlyph);
        fallback_->note(glyph, c);
        return glyph;
    }
    auto found = metrics_->codes.find(c);
    // None tells `encode` in the field's text drawing that the font lacks the character, which
    // leads it to try WinAnsiEncoding and then the fallback.
    if (found == metrics_->codes.end()) return std::nullopt;
    return found->second;
}

double FieldFont::width(unsigned code) const {
    if (fallback_ != nullptr) return fallback_->font().width(code);
    // A simple font's widths were scaled when read, a composite font's are scaled here: 600 in /W
    // gives 0.6, or 7.2 points at size 12.
    if (metrics_->code_bytes == 1) return code < 256 ? metrics_->widths[code] : 0;
    return width_in(metrics_->runs, code, metrics_->default_width) * 0.001;
}

}  // namespace brivo::pdf_engine
