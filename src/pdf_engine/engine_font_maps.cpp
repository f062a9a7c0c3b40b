/*
 * Turns two parts of a PDF font into tables that can be searched: the CMap text that maps codes to
 * characters, and the array of widths by code. The CMap is cut into tokens in one forward pass,
 * and its bfchar and bfrange blocks fill a map turned round to go from character to code. The
 * widths become runs sorted by their first code, the order the width lookup needs for its binary
 * search. A broken entry in the CMap is passed over, but a map that covers too many codes gives no
 * result, as does any malformed item among the widths.
 */
#include "engine_font_maps.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brivo::pdf_engine {

namespace {

constexpr unsigned kLargestCid = 0xFFFF;

// The tokens of a CMap as its reader takes them: <hex> strings (their
// digits), [ and ], and words; comments, (strings) and dictionaries' << >>
// are skipped.
struct CmapTokens {
    // Tokens are views into this text, not copies, so they are valid only as long as it is.
    std::string_view text;
    std::size_t at = 0;

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
    static bool delimiter(char c) {
        return space(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '/' ||
               c == '%' || c == '{' || c == '}';
    }

    // The next token; `hex` is set for a <hex> string. Empty at the end.
    std::string_view next(bool& hex) {
        // An empty <> also gives an empty token, so only an empty token with `hex` false means the
        // end.
        hex = false;
        for (;;) {
            while (at < text.size() && space(text[at])) ++at;
            if (at >= text.size()) return {};
            const char c = text[at];
            if (c == '%') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
            } else if (c == '(') {
                // Parentheses nest and a backslash hides the character after it: "(a(b)\)c)" is
                // skipped as one string, since the depth returns to 0 only at the last
                // parenthesis.
                int depth = 0;
                for (; at < text.size(); ++at) {
                    if (text[at] == '\\') {
                        ++at;
                    } else if (text[at] == '(') {
                        ++depth;
                    } else if (text[at] == ')' && --depth == 0) {
                        ++at;
                        break;
                    }
                }
            } else if (c == '<' && at + 1 < text.size() && text[at + 1] == '<') {
                at += 2;
            } else if (c == '>') {
                ++at;
            } else if (c == '<') {
                const std::size_t start = ++at;
                while (at < text.size() && text[at] != '>') ++at;
                std::string_view digits = text.substr(start, at - start);
                // An unclosed string runs to the end of the text, where there is no ">" to step
                // over.
                if (at < text.size()) ++at;
                hex = true;
                return digits;
            } else if (c == '[' || c == ']' || c == '{' || c == '}') {
                return text.substr(at++, 1);
            } else {
                // The first character is taken unchecked, so a delimiter such as "/" starts its
                // word and the reader moves on even at a stray ")".
                const std::size_t start = at++;
                while (at < text.size() && !delimiter(text[at])) ++at;
                return text.substr(start, at - start);
            }
        }
    }
};

// The bytes of <hex> digits (blanks inside are allowed); none for another
// character, or an odd count.
std::optional<std::string> hex_bytes(std::string_view digits) {
    std::string bytes;
    // The high digit waiting for its partner, or -1 between bytes. Blanks leave it alone, so "00 4
    // 1" gives the bytes 00 and 41.
    int half = -1;
    for (char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (CmapTokens::space(c)) continue;
        else return std::nullopt;
        if (half < 0) {
            half = value;
        } else {
            bytes += static_cast<char>(half * 16 + value);
            half = -1;
        }
    }
    if (half >= 0) return std::nullopt;
    return bytes;
}

// A code of exactly `code_bytes` bytes.
std::optional<unsigned> code_of(std::string_view digits, int code_bytes) {
    // The length must match exactly: with two bytes "0041" gives 65, while "41" gives none rather
    // than the same code.
    auto bytes = hex_bytes(digits);
    if (!bytes || static_cast<int>(bytes->size()) != code_bytes) return std::nullopt;
    unsigned code = 0;
    for (unsigned char byte : *bytes) code = code * 256 + byte;
    return code;
}

// The one character of UTF-16BE bytes; none for several, or broken ones.
std::optional<char32_t> one_character(std::string_view digits) {
    auto bytes = hex_bytes(digits);
    if (!bytes) return std::nullopt;
    // The casts to unsigned char keep bytes from 0x80 up from turning negative where char is
    // signed.
    auto unit = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>((*bytes)[k]) * 256 +
                                     static_cast<unsigned char>((*bytes)[k + 1]));
    };
    if (bytes->size() == 2) {
        const char32_t c = unit(0);
        // Half of a surrogate pair is no character by itself.
        if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
        return c;
    }
    if (bytes->size() == 4) {
        const char32_t high = unit(0), low = unit(2);
        if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::map<char32_t, unsigned>> codes_of_characters(std::string_view cmap, int code_bytes) {
    // A map names each code at most once; its ranges together cover no more
    // codes than a code of this length has, or it is broken.
    const unsigned long long most_codes = code_bytes == 1 ? 0x100ULL : 0x10000ULL;
    // Counted over both kinds of block, with repeats included. This also bounds the work a map of
    // many wide ranges can cause.
    unsigned long long covered = 0;
    std::map<char32_t, unsigned> codes;
    // When several codes show the same character the smallest is kept, whatever their order: codes
    // 0x41 and 3 both showing "A" leave 3.
    auto add = [&](char32_t c, unsigned code) {
        auto [at, added] = codes.emplace(c, code);
        if (!added && code < at->second) at->second = code;
    };
    CmapTokens tokens{cmap};
    bool hex = false;
    // Testing `hex` as well keeps an empty <> outside the blocks from ending the scan early.
    for (std::string_view token = tokens.next(hex); !token.empty() || hex; token = tokens.next(hex)) {
        if (hex) continue;
        if (token == "beginbfchar") {
            for (;;) {
                bool hex_source = false, hex_target = false;
                const std::string_view source = tokens.next(hex_source);
                if (!hex_source) break;  // endbfchar, or the end
                const std::string_view target = tokens.next(hex_target);
                if (!hex_target) break;
                auto code = code_of(source, code_bytes);
                auto c = one_character(target);
                // Both tokens are already read, so skipping a pair, such as one whose target is
                // the two characters of a ligature, leaves the next pair in step.
                if (!code || !c) continue;
                if (++covered > most_codes) return std::nullopt;
                add(*c, *code);
            }
        } else if (token == "beginbfrange") {
            for (;;) {
                bool hex_low = false, hex_high = false, hex_target = false;
                const std::string_view low = tokens.next(hex_low);
                if (!hex_low) break;  // endbfrange, or the end
                const std::string_view high = tokens.next(hex_high);
                if (!hex_high) break;
                const std::string_view target = tokens.next(hex_target);
                auto first = code_of(low, code_bytes);
                auto last = code_of(high, code_bytes);
                // A range with a bad or reversed bound is still read through its target, so that
                // the entries after it stay aligned.
                const bool usable = first && last && *first <= *last;
                if (usable) {
                    covered += *last - *first + 1;
                    // Checked before the range is expanded. The sum cannot wrap, because it was
                    // within the limit before and one range adds at most 65,536.
                    if (covered > most_codes) return std::nullopt;
                }
                if (hex_target) {
                    auto c = one_character(target);
                    if (!usable || !c) continue;
                    // The last byte counts up, as viewers read a range.
                    for (unsigned code = *first; code <= *last; ++code) {
                        const char32_t shown = *c + (code - *first);
                        // A range stops where the last byte would carry: three codes from target
                        // 00FE give 0xFE and 0xFF, and the third is left without a character.
                        if ((*c & ~0xFFu) != (shown & ~0xFFu)) break;
                        add(shown, code);
                    }
                } else if (target == "[") {
                    // The 0 is a placeholder: for an unusable range the items are read only to get
                    // past the closing bracket, and none is added.
                    unsigned code = usable ? *first : 0;
                    for (;;) {
                        bool hex_item = false;
                        const std::string_view item = tokens.next(hex_item);
                        if (!hex_item) break;  // ], or the end
                        auto c = one_character(item);
                        if (usable && code <= *last && c) add(*c, code);
                        // Counts items that were not added too, because position decides the code:
                        // <0003> <0005> [<0041> <00660069> <0043>] maps "A" to 3 and "C" to 5,
                        // with nothing for 4.
                        ++code;
                    }
                } else {
                    // A target that is neither a string nor an array ends the block, and the outer
                    // loop looks for the next one.
                    break;
                }
            }
        }
    }
    return codes;
}

// Two forms may be mixed: a first code with an array of widths, or a first code, a last code and
// one width. [3 [500 600] 10 12 250] gives the runs 3-3 at 500, 4-4 at 600 and 10-12 at 250. Null
// gives no runs, which differs from the empty optional returned for a malformed array.
std::optional<std::vector<WidthRun>> width_runs(QPDFObjectHandle widths) {
    std::vector<WidthRun> runs;
    if (widths.isNull()) return runs;
    if (!widths.isArray()) return std::nullopt;
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    auto cid = [](QPDFObjectHandle item) -> std::optional<unsigned> {
        // The range is checked on the wide integer, before the cast could cut a large value down
        // to one that looks valid.
        if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > kLargestCid) return std::nullopt;
        return static_cast<unsigned>(item.getIntValue());
    };
    auto width = [](QPDFObjectHandle item) -> std::optional<double> {
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) return std::nullopt;
        return item.getNumericValue();
    };
    for (std::size_t k = 0; k < items.size();) {
        const auto first = cid(items[k]);
        if (!first || k + 1 >= items.size()) return std::nullopt;
        if (items[k + 1].isArray()) {
            std::vector<QPDFObjectHandle> each = items[k + 1].getArrayAsVector();
            // Keeps the last code within 0xFFFF: a list starting at 0xFFFE may hold two widths,
            // not three.
            if (each.size() > kLargestCid + 1 - *first) return std::nullopt;
            unsigned code = *first;
            for (QPDFObjectHandle item : each) {
                const auto w = width(item);
                if (!w) return std::nullopt;
                runs.push_back({code, code, *w});
                ++code;
            }
            k += 2;
        } else {
            const auto last = cid(items[k + 1]);
            if (!last || *last < *first || k + 2 >= items.size()) return std::nullopt;
            const auto w = width(items[k + 2]);
            if (!w) return std::nullopt;
            runs.push_back({*first, *last, *w});
            k += 3;
        }
    }
    // The first run naming a code gives its width.
    std::stable_sort(runs.begin(), runs.end(), [](const WidthRun& a, const WidthRun& b) { return a.first < b.first; });
    return runs;
}

// The binary search finds the first run starting beyond `code`, so every run before it starts at
// or below the code and only its end needs testing. With runs 3-3, 4-4 and 10-12, code 11 steps
// back to 10-12 and takes its width, while code 5 is reached by neither 4-4 nor 3-3 and gets
// `otherwise`.
double width_in(const std::vector<WidthRun>& runs, unsigned code, double otherwise) {
    auto after = std::upper_bound(runs.begin(), runs.end(), code,
                                  [](unsigned wanted, const WidthRun& run) { return wanted < run.first; });
    // Runs may overlap: the nearest run starting at or before the code that
    // reaches it. Runs are short in practice; a long one ends the search.
    for (auto at = after; at != runs.begin();) {
        --at;
        if (at->last >= code) return at->width;
        if (after - at > 64) break;
    }
    return otherwise;
}

}  // namespace brivo::pdf_engine
