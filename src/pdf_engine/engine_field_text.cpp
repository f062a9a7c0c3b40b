#include "engine_field_text.h"

#include "common/utf8.h"
#include "engine_field_choices.h"
#include "engine_field_frame.h"

#include <qpdf/QUtil.hh>

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brivo::pdf_engine {

namespace {

// The engine's sources also build as C++17 (the fuzz harness): no starts_with.
bool begins_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// A number at the start of `token`, as the default appearance's reader
// takes it: a sign, digits, a point, digits; 0 when there is none.
double leading_number(std::string_view token) {
    std::size_t end = 0;
    if (end < token.size() && (token[end] == '+' || token[end] == '-')) ++end;
    while (end < token.size() && token[end] >= '0' && token[end] <= '9') ++end;
    if (end < token.size() && token[end] == '.') ++end;
    while (end < token.size() && token[end] >= '0' && token[end] <= '9') ++end;
    std::string_view number = token.substr(0, end);
    const bool negative = begins_with(number, "-");
    if (begins_with(number, "+") || negative) number.remove_prefix(1);
    if (number.empty() || number == ".") return 0;
    std::string digits(number);
    if (begins_with(digits, ".")) digits.insert(0, "0");
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? -value : value;
}

// A string of one-byte codes as a PDF literal.
std::string literal(const std::vector<unsigned>& codes) {
    std::string out = "(";
    for (unsigned code : codes) {
        const auto c = static_cast<unsigned char>(code);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            out += fmt::format("\\{:03o}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; };
    while (at < text.size()) {
        while (at < text.size() && space(text[at])) ++at;
        if (at == text.size()) break;
        std::size_t end = at + 1;
        while (end < text.size() && !space(text[end])) ++end;
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// A default appearance string as the drawing rewrites it: where its font
// name and size stand, and its text matrix.
struct Appearance {
    std::vector<std::string> tokens;
    int font = -1;    // the font's name, its size after it
    int matrix = -1;  // the six numbers of "Tm"

    explicit Appearance(const std::optional<std::string>& text) {
        if (!text) return;
        tokens = tokens_of(*text);
        for (int k = 2; k < static_cast<int>(tokens.size()); ++k) {
            if (tokens[static_cast<std::size_t>(k)] == "Tf") {
                font = k - 2;
            } else if (k >= 6 && tokens[static_cast<std::size_t>(k)] == "Tm") {
                matrix = k - 6;
            }
        }
    }
    std::string& at(int k) { return tokens[static_cast<std::size_t>(k)]; }
    // The font name, when it is one.
    std::optional<std::string> font_name() const {
        if (font < 0 || !begins_with(tokens[static_cast<std::size_t>(font)], "/")) return std::nullopt;
        return tokens[static_cast<std::size_t>(font)];
    }
    // Written out with the text's place, where the string sets one, or with
    // a text matrix of its own after it; then `after`.
    std::string placed(double x, double y, const std::string& after = {}) {
        if (matrix >= 0) {
            at(matrix + 4) = f2(x);
            at(matrix + 5) = f2(y);
        }
        std::string out;
        for (const std::string& token : tokens) out += token + " ";
        if (matrix < 0) out += "1 0 0 1 " + f2(x) + " " + f2(y) + " Tm\n";
        return out + after;
    }
};

using Units = std::vector<std::pair<char32_t, int>>;

struct Line {
    std::vector<unsigned> codes;
    double width = 0;  // for a 1-point font
};

// The next line of `units` from `at`, at most `limit` wide (0: no limit),
// broken after a word where it can: viewers' own layout, step for step.
Line next_line(const Units& units, std::size_t& at, const FieldFont& font, double limit) {
    Line line;
    double width = 0;
    std::size_t word_end_at = at, char_at = at, word_end_out = 0, char_out = 0;
    bool after_space = false;
    while (at < units.size()) {
        char_at = at;
        char_out = line.codes.size();
        const auto [character, code] = units[at++];
        if (character == '\r' || character == '\n') {
            if (character == '\r' && at < units.size() && units[at].first == '\n') ++at;
            break;
        }
        if (code >= 0) line.codes.push_back(static_cast<unsigned>(code));
        if (character == ' ') {
            word_end_at = at;
            if (!after_space) word_end_out = char_out;
            after_space = true;
        } else {
            after_space = false;
        }
        if (line.codes.size() > char_out) width += font.width(line.codes.back());
        if (limit > 0 && width > limit) {
            if (word_end_out > 0) {
                at = word_end_at;
                line.codes.resize(word_end_out);
            } else if (char_out > 0) {
                at = char_at;
                line.codes.resize(char_out);
            }
            break;
        }
    }
    if (limit > 0 && width > limit) {
        while (at < units.size() && units[at].first == ' ') ++at;
    }
    for (unsigned code : line.codes) line.width += font.width(code);
    return line;
}

double start_x(int quadding, double dx, double width, double border) {
    if (quadding == 1) return (dx - width) / 2;
    if (quadding == 2) return dx - border - 2 - width;
    return border + 2;
}

std::string clip(double border, double dx, double dy) {
    return fmt::format("{} {} {} {} re W n\n", f2(border), f2(border), f2(dx - 2 * border), f2(dy - 2 * border));
}

// Every character of `texts` in its code in `font`; false when it lacks
// one, unless those are `left_out`. Control characters show nothing in any
// font: they are left out.
bool encode(const FieldFont& font, const std::vector<Text>& texts, std::vector<Units>& encoded,
            bool left_out = false) {
    encoded.clear();
    for (const Text& text : texts) {
        Units& units = encoded.emplace_back();
        for (char32_t c : text.characters) {
            if (text.codes) {
                units.emplace_back(c, static_cast<int>(c & 0xFF));
            } else if (c < 0x20) {
                units.emplace_back(c, -1);
            } else if (auto code = font.code_of(c)) {
                units.emplace_back(c, static_cast<int>(*code));
            } else if (left_out) {
                units.emplace_back(c, -1);
            } else {
                return false;
            }
        }
    }
    return true;
}

// How far past the box, in rows' font sizes, a row's baseline may stand and
// still show a glyph in it: a glyph reaching that far from its baseline
// would be one of no font.
constexpr double kRowMargin = 10;

// The widest of the options on one line in `font`, for a 1-point size, once
// for all the widgets of their field that use this font.
double widest_option(ChoiceOptions& options, const FieldFont& font) {
    const std::string key = font.dictionary().unparse();
    if (auto known = options.widest().find(key); known != options.widest().end()) return known->second;
    double widest = 0;
    std::vector<Units> encoded;
    for (std::size_t k = 0; k < options.size(); ++k) {
        encode(font, {options.text(k)}, encoded, true);
        std::size_t at = 0;
        widest = std::max(widest, next_line(encoded.front(), at, font, 0).width);
    }
    options.widest().emplace(key, widest);
    return widest;
}

}  // namespace

std::optional<std::u32string> characters_of(const std::string& raw) {
    std::string utf8;
    if (begins_with(raw, "\xFE\xFF")) {
        if (raw.size() % 2 != 0) return std::nullopt;
        utf8 = QUtil::utf16_to_utf8(raw);
    } else {
        utf8 = QUtil::pdf_doc_to_utf8(raw);
    }
    std::u32string characters;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto decoded = utf8::decode_at(utf8, at);
        characters += decoded.code_point;
        at += decoded.length;
    }
    return characters;
}

std::u32string readable_part(const std::string& raw) {
    if (auto read = characters_of(raw)) return *read;
    return characters_of(raw.substr(0, raw.size() - 1)).value_or(std::u32string());
}

Text codes_of(const std::string& raw) {
    Text text{{}, true};
    if (begins_with(raw, "\xFE\xFF")) {
        for (std::size_t at = 2; at + 1 < raw.size(); at += 2) {
            text.characters += static_cast<unsigned char>(raw[at + 1]);
        }
    } else {
        for (unsigned char byte : raw) text.characters += byte;
    }
    return text;
}

std::size_t length_of(const std::string& raw) {
    return begins_with(raw, "\xFE\xFF") ? (raw.size() - 2) / 2 : raw.size();
}

FieldText::FieldText(QPDF& pdf, QPDFObjectHandle resources, DrawingFonts& cache) : pdf_(pdf), cache_(cache) {
    if (resources.isDictionary()) known_fonts_ = resources.getKey("/Font");
    resources_.replaceKey("/Font", fonts_);
}

std::string FieldText::text(const Text& input, const std::optional<std::string>& default_appearance, double dx,
                            double dy, double border, int quadding, unsigned flags, int combs) {
    Appearance da(default_appearance);
    if ((flags & kZapf) != 0 && da.font >= 0) da.at(da.font) = "/ZaDb";
    const auto name = da.font_name();
    if (!name) return {};
    std::vector<Units> encoded;
    const FieldFont* font = font_for(*name, (flags & kZapf) != 0 ? "ZapfDingbats" : "Helvetica", {input}, encoded);
    if (font == nullptr) return {};
    const Units& units = encoded.front();
    double size = leading_number(da.at(da.font + 1));
    std::string out = (flags & kMarked) != 0 ? "/Tx BMC\nq\n" : "q\n";
    // The text is cut where a drawn border begins.
    if (clip_) out += clip(border, dx, dy);
    out += "BT\n";
    if ((flags & kLines) != 0) {
        if (size == 0) {
            // The size is chosen for lines inside the border, the lines then
            // laid out across the whole width: both as poppler does.
            const double widest = dx - 2 * border - 4;
            for (size = 20; size > 1; --size) {
                double y = dy - 3;
                for (std::size_t at = 0; at < units.size();) {
                    next_line(units, at, *font, widest / size);
                    y -= size;
                }
                if (y >= 0.33 * size) break;
            }
            da.at(da.font + 1) = f2(size);
        }
        out += da.placed(0, dy - 3);
        double previous = 0;
        for (std::size_t at = 0; at < units.size();) {
            const Line line = next_line(units, at, *font, dx / size);
            const double x = start_x(quadding, dx, line.width * size, border);
            out += f2(x - previous) + " " + f2(-size) + " Td\n" + shown(line.codes) + " Tj\n";
            previous = x;
        }
    } else if (combs > 0) {
        const double cell = (dx - 2 * border) / combs;
        if (size == 0) {
            size = std::floor(std::min(dy - 2 * border, cell));
            da.at(da.font + 1) = f2(size);
        }
        std::size_t at = 0;
        const Line line = next_line(units, at, *font, 0);
        const std::size_t cells = std::min<std::size_t>(line.codes.size(), static_cast<std::size_t>(combs));
        double x = border;
        if (quadding == 1) x = border + (combs - static_cast<double>(cells)) / 2.0 * cell;
        if (quadding == 2) x = border + (combs - static_cast<double>(cells)) * cell;
        out += da.placed(x, 0.5 * dy - 0.4 * size);
        // Each character in the middle of its cell.
        double previous = cell;
        for (std::size_t k = 0; k < cells; ++k) {
            const double centred = 0.5 * (cell - font->width(line.codes[k]) * size);
            out += f2(centred - previous + cell) + " 0 Td\n" + shown({line.codes[k]}) + " Tj\n";
            previous = centred;
        }
    } else {
        std::size_t at = 0;
        const Line line = next_line(units, at, *font, 0);
        if (size == 0) {
            size = dy - 2 * border;
            if (line.width > 0) {
                const double fitting = (dx - 4 - 2 * border) / line.width;
                if (fitting < size) size = fitting;
            }
            size = std::floor(size);
            da.at(da.font + 1) = f2(size);
        }
        out += da.placed(start_x(quadding, dx, line.width * size, border), 0.5 * dy - 0.4 * size);
        out += shown(line.codes) + " Tj\n";
    }
    if (!std::isfinite(size)) drawable_ = false;
    return out + ((flags & kMarked) != 0 ? "ET\nQ\nEMC\n" : "ET\nQ\n");
}

std::string FieldText::list(ChoiceOptions& options, std::size_t top,
                            const std::optional<std::string>& default_appearance, double dx, double dy, double border,
                            int quadding) {
    Appearance da(default_appearance);
    const auto name = da.font_name();
    if (!name) return {};
    // The font must show every option, those scrolled out of sight too.
    std::vector<Units> encoded;
    const FieldFont* font = font_for(*name, "Helvetica", {options.characters()}, encoded);
    if (font == nullptr) return {};
    double size = leading_number(da.at(da.font + 1));
    if (size == 0) {
        const double widest = widest_option(options, *font);
        size = dy - 2 * border;
        const double fitting = (dx - 4 - 2 * border) / widest;
        if (fitting < size) size = fitting;
        size = std::floor(size);
        da.at(da.font + 1) = f2(size);
    }
    if (!std::isfinite(size)) {
        drawable_ = false;
        return {};
    }
    std::string out;
    double y = dy - 1.1 * size;
    const double margin = kRowMargin * std::abs(size);
    std::optional<std::size_t> chosen_row;  // the first chosen row drawn, for a list of 0-point rows
    for (std::size_t k = top; k < options.size(); ++k, y -= 1.1 * size) {
        // Rows move away from the box one after the other: the first past
        // it ends the list. Rows of 0 points all stand on one line, each
        // drawing what the first of its kind drew.
        if (size > 0 ? y < -margin : size < 0 ? y > dy + margin : false) break;
        const bool chosen = options.chosen(k);
        if (size == 0 && k > top && (!chosen || chosen_row)) continue;
        if (chosen && !chosen_row) chosen_row = k;
        out += "q\n";
        if (chosen) {
            out += "0 g f\n" + fmt::format("{} {} {} {} re f\n", f2(border), f2(y - 0.2 * size), f2(dx - 2 * border),
                                           f2(1.1 * size));
        }
        out += "BT\n";
        std::size_t at = 0;
        encode(*font, {options.text(k)}, encoded, true);
        const Line line = next_line(encoded.front(), at, *font, 0);
        out += da.placed(start_x(quadding, dx, line.width * size, border), y, chosen ? "1 g\n" : "");
        out += shown(line.codes) + " Tj\nET\nQ\n";
    }
    return clip_ ? "q\n" + clip(border, dx, dy) + out + "Q\n" : out;
}

const FieldFont* FieldText::font_for(const std::string& name, std::string_view otherwise,
                                     const std::vector<Text>& texts, Encoded& encoded) {
    QPDFObjectHandle dictionary = known_fonts_.isDictionary() ? known_fonts_.getKey(name) : QPDFObjectHandle::newNull();
    std::optional<FieldFont> font;
    if (!dictionary.isDictionary()) {
        font = FieldFont::stand_in(name, otherwise);
    } else if (dictionary.isIndirect()) {
        auto known = cache_.read.find(dictionary.getObjGen());
        if (known == cache_.read.end()) known = cache_.read.emplace(dictionary.getObjGen(), FieldFont::read(dictionary)).first;
        font = known->second;
    } else {
        font = FieldFont::read(dictionary);
    }
    const std::optional<FieldFont> own = font;
    // The same font in WinAnsiEncoding, one copy for all the widgets in it.
    auto in_win_ansi = [&]() -> std::optional<FieldFont> {
        if (dictionary.isIndirect()) {
            auto made = cache_.in_win_ansi.find(dictionary.getObjGen());
            if (made != cache_.in_win_ansi.end()) return FieldFont::read(made->second);
        }
        std::optional<FieldFont> win_ansi = own ? own->in_win_ansi() : std::nullopt;
        if (!win_ansi) return std::nullopt;
        QPDFObjectHandle made = pdf_.makeIndirectObject(win_ansi->dictionary());
        if (dictionary.isIndirect()) cache_.in_win_ansi.emplace(dictionary.getObjGen(), made);
        return FieldFont::read(made);
    };
    if (font && !encode(*font, texts, encoded)) {
        // A letter the font's encoding lacks: WinAnsi may have it.
        font = in_win_ansi();
        if (font && !encode(*font, texts, encoded)) font.reset();
    }
    if (!font) {
        // Viewers draw such letters with a font of their own.
        if (const FallbackFont* fallback = FallbackFont::on_machine()) {
            if (!cache_.fallback) cache_.fallback = std::make_unique<EmbeddedFallback>(pdf_, *fallback);
            font = FieldFont::fallback(*cache_.fallback);
        } else {
            // None on this machine: what the field's font shows of them.
            font = in_win_ansi();
            if (!font) font = own ? *own : FieldFont::stand_in(name, otherwise);
            drawable_ = false;
        }
        encode(*font, texts, encoded, true);
    }
    fonts_.replaceKey(name, font->dictionary());
    font_ = font;
    return &*font_;
}

std::string FieldText::shown(const std::vector<unsigned>& codes) const {
    if (!font_ || font_->code_bytes() == 1) return literal(codes);
    std::string out = "<";
    for (unsigned code : codes) out += fmt::format("{:04X}", code & 0xFFFF);
    return out + ">";
}

void finish_fallback(DrawingFonts& fonts) {
    if (fonts.fallback) fonts.fallback->finish();
}

}  // namespace brivo::pdf_engine
