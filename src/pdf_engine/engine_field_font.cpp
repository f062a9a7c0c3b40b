#include "engine_field_font.h"

namespace brivo::pdf_engine {

namespace {

bool is_name(QPDFObjectHandle object, const char* name) { return object.isName() && object.getName() == name; }

std::optional<BaseEncoding> base_encoding(QPDFObjectHandle name) {
    if (is_name(name, "/WinAnsiEncoding")) return BaseEncoding::WinAnsi;
    if (is_name(name, "/StandardEncoding")) return BaseEncoding::Standard;
    return std::nullopt;
}

}  // namespace

std::optional<FieldFont> FieldFont::read(QPDFObjectHandle font) {
    if (!font.isDictionary()) return std::nullopt;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (!is_name(subtype, "/Type1") && !is_name(subtype, "/MMType1") && !is_name(subtype, "/TrueType")) {
        return std::nullopt;
    }
    if (!font.getKey("/ToUnicode").isNull()) return std::nullopt;
    FieldFont read;
    read.dictionary_ = font;
    QPDFObjectHandle base_font = font.getKey("/BaseFont");
    if (base_font.isName()) read.standard_ = standard_font_named(base_font.getName().substr(1));
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    double missing_width = 0;
    if (descriptor.isDictionary()) {
        read.embedded_ = descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
                         descriptor.hasKey("/FontFile3");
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
    QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
    std::optional<BaseEncoding> named = base_encoding(base);
    if (!base.isNull() && !named) return std::nullopt;
    const bool zapf = read.standard_ == StandardFont::ZapfDingbats;
    const bool builtin = !named;
    if (builtin) {
        // The font's own encoding: known for the standard fonts alone.
        if (read.embedded_ || !read.standard_ || read.standard_ == StandardFont::Symbol) return std::nullopt;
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
        long long code = 0;
        for (QPDFObjectHandle item : differences.getArrayAsVector()) {
            if (item.isInteger()) {
                code = item.getIntValue();
            } else if (item.isName()) {
                if (code >= 0 && code < 256) glyphs[static_cast<std::size_t>(code)] = item.getName().substr(1);
                ++code;
            }
        }
    }
    for (int code = 255; code >= 0; --code) {
        if (auto c = glyph_character(glyphs[code])) read.codes_[*c] = static_cast<unsigned char>(code);
    }

    // The width of each code: /Widths, else the standard font's own.
    read.widths_.fill(missing_width * 0.001);
    QPDFObjectHandle widths = font.getKey("/Widths");
    if (widths.isArray()) {
        const long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
        long long last = font.getKey("/LastChar").isInteger() ? font.getKey("/LastChar").getIntValue() : 255;
        last = std::min<long long>(last, first + widths.getArrayNItems() - 1);
        for (long long code = std::max<long long>(first, 0); code <= std::min<long long>(last, 255); ++code) {
            QPDFObjectHandle width = widths.getArrayItem(static_cast<int>(code - first));
            if (width.isNumber()) read.widths_[static_cast<std::size_t>(code)] = width.getNumericValue() * 0.001;
        }
    } else if (zapf && builtin) {
        for (int code = 0; code < 256; ++code) {
            if (auto width = zapf_dingbats_width(static_cast<unsigned char>(code))) read.widths_[code] = *width * 0.001;
        }
    } else if (read.standard_ && is_latin(*read.standard_)) {
        // Viewers give code 32 the width of a space whatever it names.
        if (auto space = standard_width(*read.standard_, "space")) read.widths_[32] = *space * 0.001;
        for (int code = 0; code < 256; ++code) {
            if (auto width = standard_width(*read.standard_, glyphs[code])) read.widths_[code] = *width * 0.001;
        }
    } else {
        return std::nullopt;
    }
    return read;
}

FieldFont FieldFont::stand_in(std::string_view resource_name, std::string_view otherwise) {
    std::string base(otherwise);
    if (resource_name == "/ZaDb") base = "ZapfDingbats";
    else if (resource_name == "/Cour") base = "Courier";
    else if (resource_name == "/TiRo") base = "TimesNewRoman";
    else if (resource_name == "/Helvetica-Bold") base = "Helvetica-Bold";
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    if (base != "ZapfDingbats" && base != "Symbol") {
        dictionary.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    }
    // Known metrics, known encoding: always readable.
    return *read(dictionary);
}

std::optional<FieldFont> FieldFont::in_win_ansi() const {
    if (embedded_ || !standard_ || !is_latin(*standard_)) return std::nullopt;
    QPDFObjectHandle copy = QPDFObjectHandle(dictionary_).shallowCopy();
    for (const char* key : {"/Widths", "/FirstChar", "/LastChar", "/ToUnicode"}) copy.removeKey(key);
    copy.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    return read(copy);
}

std::optional<unsigned char> FieldFont::code_of(char32_t c) const {
    auto found = codes_.find(c);
    if (found == codes_.end()) return std::nullopt;
    return found->second;
}

}  // namespace brivo::pdf_engine
