/*
 * Answers three questions about the standard PDF fonts without opening a font file: which standard
 * font a font's name stands for, which glyph a character code shows, and how wide that glyph is.
 * Positions in kGlyphNames tie the tables together: the encodings store them, and the width tables
 * are read by them. A caller can turn a code into a glyph name with encoded_glyph and pass that
 * name to standard_width, which searches for its position again. ZapfDingbats stands apart, with
 * widths read directly by code. The tables are constant and nothing is kept between calls, so the
 * functions can be called in any order.
 */
#include "engine_standard_fonts.h"

#include "engine_glyph_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

namespace brivo::pdf_engine {

namespace {

// One row of kGlyphNames. The row's position matters as much as its contents: encodings and width
// tables refer to glyphs by that number, so a row added, removed or moved changes the meaning of
// all of them.
struct GlyphName {
    // The key of the binary search. Rows stay in byte order, capitals before small letters: "AE"
    // comes before "Aacute" because 'E' is 0x45 and 'a' is 0x61. An alphabetical order that
    // ignores case would make lookups miss.
    std::string_view name;
    // A single code point, even where the glyph draws two letters: "fi" gives U+FB01, the
    // ligature, and not an 'f' followed by an 'i'.
    char32_t character;
};

// Generated from the metrics (AFM files) of the standard fonts.
// clang-format off
constexpr GlyphName kGlyphNames[] = {
    {"A", 0x0041}, {"AE", 0x00C6}, {"Aacute", 0x00C1}, {"Acircumflex", 0x00C2}, {"Adieresis", 0x00C4},
    {"Agrave", 0x00C0}, {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"B", 0x0042}, {"C", 0x0043},
    {"Ccedilla", 0x00C7}, {"D", 0x0044}, {"E", 0x0045}, {"Eacute", 0x00C9}, {"Ecircumflex", 0x00CA},
    {"Edieresis", 0x00CB}, {"Egrave", 0x00C8}, {"Eth", 0x00D0}, {"Euro", 0x20AC}, {"F", 0x0046}, {"G", 0x0047},
    {"H", 0x0048}, {"I", 0x0049}, {"Iacute", 0x00CD}, {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF},
    {"Igrave", 0x00CC}, {"J", 0x004A}, {"K", 0x004B}, {"L", 0x004C}, {"Lslash", 0x0141}, {"M", 0x004D},
    {"N", 0x004E}, {"Ntilde", 0x00D1}, {"O", 0x004F}, {"OE", 0x0152}, {"Oacute", 0x00D3},
    {"Ocircumflex", 0x00D4}, {"Odieresis", 0x00D6}, {"Ograve", 0x00D2}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5},
    {"P", 0x0050}, {"Q", 0x0051}, {"R", 0x0052}, {"S", 0x0053}, {"Scaron", 0x0160}, {"T", 0x0054},
    {"Thorn", 0x00DE}, {"U", 0x0055}, {"Uacute", 0x00DA}, {"Ucircumflex", 0x00DB}, {"Udieresis", 0x00DC},
    {"Ugrave", 0x00D9}, {"V", 0x0056}, {"W", 0x0057}, {"X", 0x0058}, {"Y", 0x0059}, {"Yacute", 0x00DD},
    {"Ydieresis", 0x0178}, {"Z", 0x005A}, {"Zcaron", 0x017D}, {"a", 0x0061}, {"aacute", 0x00E1},
    {"acircumflex", 0x00E2}, {"acute", 0x00B4}, {"adieresis", 0x00E4}, {"ae", 0x00E6}, {"agrave", 0x00E0},
    {"ampersand", 0x0026}, {"aring", 0x00E5}, {"asciicircum", 0x005E}, {"asciitilde", 0x007E},
    {"asterisk", 0x002A}, {"at", 0x0040}, {"atilde", 0x00E3}, {"b", 0x0062}, {"backslash", 0x005C},
    {"bar", 0x007C}, {"braceleft", 0x007B}, {"braceright", 0x007D}, {"bracketleft", 0x005B},
    {"bracketright", 0x005D}, {"breve", 0x02D8}, {"brokenbar", 0x00A6}, {"bullet", 0x2022}, {"c", 0x0063},
    {"caron", 0x02C7}, {"ccedilla", 0x00E7}, {"cedilla", 0x00B8}, {"cent", 0x00A2}, {"circumflex", 0x02C6},
    {"colon", 0x003A}, {"comma", 0x002C}, {"copyright", 0x00A9}, {"currency", 0x00A4}, {"d", 0x0064},
    {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"degree", 0x00B0}, {"dieresis", 0x00A8}, {"divide", 0x00F7},
    {"dollar", 0x0024}, {"dotaccent", 0x02D9}, {"dotlessi", 0x0131}, {"e", 0x0065}, {"eacute", 0x00E9},
    {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB}, {"egrave", 0x00E8}, {"eight", 0x0038}, {"ellipsis", 0x2026},
    {"emdash", 0x2014}, {"endash", 0x2013}, {"equal", 0x003D}, {"eth", 0x00F0}, {"exclam", 0x0021},
    {"exclamdown", 0x00A1}, {"f", 0x0066}, {"fi", 0xFB01}, {"five", 0x0035}, {"fl", 0xFB02}, {"florin", 0x0192},
    {"four", 0x0034}, {"fraction", 0x2044}, {"g", 0x0067}, {"germandbls", 0x00DF}, {"grave", 0x0060},
    {"greater", 0x003E}, {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A}, {"h", 0x0068}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D}, {"i", 0x0069},
    {"iacute", 0x00ED}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF}, {"igrave", 0x00EC}, {"j", 0x006A},
    {"k", 0x006B}, {"l", 0x006C}, {"less", 0x003C}, {"logicalnot", 0x00AC}, {"lslash", 0x0142}, {"m", 0x006D},
    {"macron", 0x00AF}, {"minus", 0x2212}, {"mu", 0x00B5}, {"multiply", 0x00D7}, {"n", 0x006E}, {"nine", 0x0039},
    {"ntilde", 0x00F1}, {"numbersign", 0x0023}, {"o", 0x006F}, {"oacute", 0x00F3}, {"ocircumflex", 0x00F4},
    {"odieresis", 0x00F6}, {"oe", 0x0153}, {"ogonek", 0x02DB}, {"ograve", 0x00F2}, {"one", 0x0031},
    {"onehalf", 0x00BD}, {"onequarter", 0x00BC}, {"onesuperior", 0x00B9}, {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"p", 0x0070}, {"paragraph", 0x00B6},
    {"parenleft", 0x0028}, {"parenright", 0x0029}, {"percent", 0x0025}, {"period", 0x002E},
    {"periodcentered", 0x00B7}, {"perthousand", 0x2030}, {"plus", 0x002B}, {"plusminus", 0x00B1}, {"q", 0x0071},
    {"question", 0x003F}, {"questiondown", 0x00BF}, {"quotedbl", 0x0022}, {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A}, {"quotesingle", 0x0027}, {"r", 0x0072}, {"registered", 0x00AE}, {"ring", 0x02DA},
    {"s", 0x0073}, {"scaron", 0x0161}, {"section", 0x00A7}, {"semicolon", 0x003B}, {"seven", 0x0037},
    {"six", 0x0036}, {"slash", 0x002F}, {"space", 0x0020}, {"sterling", 0x00A3}, {"t", 0x0074},
    {"thorn", 0x00FE}, {"three", 0x0033}, {"threequarters", 0x00BE}, {"threesuperior", 0x00B3},
    {"tilde", 0x02DC}, {"trademark", 0x2122}, {"two", 0x0032}, {"twosuperior", 0x00B2}, {"u", 0x0075},
    {"uacute", 0x00FA}, {"ucircumflex", 0x00FB}, {"udieresis", 0x00FC}, {"ugrave", 0x00F9},
    {"underscore", 0x005F}, {"v", 0x0076}, {"w", 0x0077}, {"x", 0x0078}, {"y", 0x0079}, {"yacute", 0x00FD},
    {"ydieresis", 0x00FF}, {"yen", 0x00A5}, {"z", 0x007A}, {"zcaron", 0x017E}, {"zero", 0x0030},
};
// Advance widths in thousandths of the font size, one for each row of kGlyphNames in the same
// order: entry 0 is "A" at 667, entry 1 is "AE" at 1000, entry 18 is "Euro" at 556. Set at 12
// points, an "A" therefore advances 667 * 12 / 1000 = 8.004 points. The slanted names of the
// family use this table too, since slanting Helvetica leaves its widths alone.
constexpr std::uint16_t kHelvetica[] = {
    667, 1000, 667, 667, 667, 667, 667, 667, 667, 722, 722, 722, 667, 667, 667, 667, 667, 722, 556, 611, 778,
    722, 278, 278, 278, 278, 278, 500, 667, 556, 556, 833, 722, 722, 778, 1000, 778, 778, 778, 778, 778, 778,
    667, 778, 722, 667, 667, 611, 667, 722, 722, 722, 722, 722, 667, 944, 667, 667, 667, 667, 611, 611, 556, 556,
    556, 333, 556, 889, 556, 667, 556, 469, 584, 389, 1015, 556, 556, 278, 260, 334, 334, 278, 278, 333, 260,
    350, 500, 333, 500, 333, 556, 333, 278, 278, 737, 556, 556, 556, 556, 400, 333, 584, 556, 333, 278, 556, 556,
    556, 556, 556, 556, 1000, 1000, 556, 584, 556, 278, 333, 278, 500, 556, 500, 556, 556, 278, 556, 611, 333,
    584, 556, 556, 333, 333, 556, 333, 333, 222, 278, 278, 278, 278, 222, 500, 222, 584, 584, 222, 833, 333, 584,
    556, 584, 556, 556, 556, 556, 556, 556, 556, 556, 944, 333, 556, 556, 834, 834, 333, 370, 365, 611, 556, 556,
    537, 333, 333, 889, 278, 278, 1000, 584, 584, 556, 556, 611, 355, 333, 333, 333, 222, 222, 222, 191, 333,
    737, 333, 500, 500, 556, 278, 556, 556, 278, 278, 556, 278, 556, 556, 834, 333, 333, 1000, 556, 333, 556,
    556, 556, 556, 556, 556, 500, 722, 500, 500, 500, 500, 556, 500, 500, 556,
};
// Same order and unit as kHelvetica. Bold needs a table of its own because many glyphs are wider:
// "A" is 722 here against 667. It serves bold and bold italic names alike.
constexpr std::uint16_t kHelveticaBold[] = {
    722, 1000, 722, 722, 722, 722, 722, 722, 722, 722, 722, 722, 667, 667, 667, 667, 667, 722, 556, 611, 778,
    722, 278, 278, 278, 278, 278, 556, 722, 611, 611, 833, 722, 722, 778, 1000, 778, 778, 778, 778, 778, 778,
    667, 778, 722, 667, 667, 611, 667, 722, 722, 722, 722, 722, 667, 944, 667, 667, 667, 667, 611, 611, 556, 556,
    556, 333, 556, 889, 556, 722, 556, 584, 584, 389, 975, 556, 611, 278, 280, 389, 389, 333, 333, 333, 280, 350,
    556, 333, 556, 333, 556, 333, 333, 278, 737, 556, 611, 556, 556, 400, 333, 584, 556, 333, 278, 556, 556, 556,
    556, 556, 556, 1000, 1000, 556, 584, 611, 333, 333, 333, 611, 556, 611, 556, 556, 278, 611, 611, 333, 584,
    556, 556, 333, 333, 611, 333, 333, 278, 278, 278, 278, 278, 278, 556, 278, 584, 584, 278, 889, 333, 584, 611,
    584, 611, 556, 611, 556, 611, 611, 611, 611, 944, 333, 611, 556, 834, 834, 333, 370, 365, 611, 611, 611, 556,
    333, 333, 889, 278, 278, 1000, 584, 584, 611, 611, 611, 474, 500, 500, 500, 278, 278, 278, 238, 389, 737,
    333, 556, 556, 556, 333, 556, 556, 278, 278, 556, 333, 611, 556, 834, 333, 333, 1000, 556, 333, 611, 611,
    611, 611, 611, 556, 556, 778, 556, 556, 556, 556, 556, 500, 500, 556,
};
// Unlike Helvetica, the Times family has four tables, as its italics are drawn anew and not
// slanted, so their widths differ from the upright ones: "A" is 722 here and 611 in kTimesItalic.
constexpr std::uint16_t kTimesRoman[] = {
    722, 889, 722, 722, 722, 722, 722, 722, 667, 667, 667, 722, 611, 611, 611, 611, 611, 722, 500, 556, 722, 722,
    333, 333, 333, 333, 333, 389, 722, 611, 611, 889, 722, 722, 722, 889, 722, 722, 722, 722, 722, 722, 556, 722,
    667, 556, 556, 611, 556, 722, 722, 722, 722, 722, 722, 944, 722, 722, 722, 722, 611, 611, 444, 444, 444, 333,
    444, 667, 444, 778, 444, 469, 541, 500, 921, 444, 500, 278, 200, 480, 480, 333, 333, 333, 200, 350, 444, 333,
    444, 333, 500, 333, 278, 250, 760, 500, 500, 500, 500, 400, 333, 564, 500, 333, 278, 444, 444, 444, 444, 444,
    500, 1000, 1000, 500, 564, 500, 333, 333, 333, 556, 500, 556, 500, 500, 167, 500, 500, 333, 564, 500, 500,
    333, 333, 500, 333, 333, 278, 278, 278, 278, 278, 278, 500, 278, 564, 564, 278, 778, 333, 564, 500, 564, 500,
    500, 500, 500, 500, 500, 500, 500, 722, 333, 500, 500, 750, 750, 300, 276, 310, 500, 500, 500, 453, 333, 333,
    833, 250, 250, 1000, 564, 564, 500, 444, 444, 408, 444, 444, 444, 333, 333, 333, 180, 333, 760, 333, 389,
    389, 500, 278, 500, 500, 278, 250, 500, 278, 500, 500, 750, 300, 333, 980, 500, 300, 500, 500, 500, 500, 500,
    500, 500, 722, 500, 500, 500, 500, 500, 444, 444, 500,
};
// Bold changes some widths and not others: "A" stays at 722 as in kTimesRoman, while "AE" grows
// from 889 to 1000. No fixed factor could derive one table from the other.
constexpr std::uint16_t kTimesBold[] = {
    722, 1000, 722, 722, 722, 722, 722, 722, 667, 722, 722, 722, 667, 667, 667, 667, 667, 722, 500, 611, 778,
    778, 389, 389, 389, 389, 389, 500, 778, 667, 667, 944, 722, 722, 778, 1000, 778, 778, 778, 778, 778, 778,
    611, 778, 722, 556, 556, 667, 611, 722, 722, 722, 722, 722, 722, 1000, 722, 722, 722, 722, 667, 667, 500,
    500, 500, 333, 500, 722, 500, 833, 500, 581, 520, 500, 930, 500, 556, 278, 220, 394, 394, 333, 333, 333, 220,
    350, 444, 333, 444, 333, 500, 333, 333, 250, 747, 500, 556, 500, 500, 400, 333, 570, 500, 333, 278, 444, 444,
    444, 444, 444, 500, 1000, 1000, 500, 570, 500, 333, 333, 333, 556, 500, 556, 500, 500, 167, 500, 556, 333,
    570, 500, 500, 333, 333, 556, 333, 333, 278, 278, 278, 278, 278, 333, 556, 278, 570, 570, 278, 833, 333, 570,
    556, 570, 556, 500, 556, 500, 500, 500, 500, 500, 722, 333, 500, 500, 750, 750, 300, 300, 330, 500, 500, 556,
    540, 333, 333, 1000, 250, 250, 1000, 570, 570, 556, 500, 500, 555, 500, 500, 500, 333, 333, 333, 278, 444,
    747, 333, 389, 389, 500, 333, 500, 500, 278, 250, 500, 333, 556, 500, 750, 300, 333, 1000, 500, 300, 556,
    556, 556, 556, 556, 500, 500, 722, 500, 500, 500, 500, 500, 444, 444, 500,
};
// Entry 8, "B", is 611 here against 667 in kTimesRoman, so measuring italic text with the upright
// table would misplace whatever follows it on the line.
constexpr std::uint16_t kTimesItalic[] = {
    611, 889, 611, 611, 611, 611, 611, 611, 611, 667, 667, 722, 611, 611, 611, 611, 611, 722, 500, 611, 722, 722,
    333, 333, 333, 333, 333, 444, 667, 556, 556, 833, 667, 667, 722, 944, 722, 722, 722, 722, 722, 722, 611, 722,
    611, 500, 500, 556, 611, 722, 722, 722, 722, 722, 611, 833, 611, 556, 556, 556, 556, 556, 500, 500, 500, 333,
    500, 667, 500, 778, 500, 422, 541, 500, 920, 500, 500, 278, 275, 400, 400, 389, 389, 333, 275, 350, 444, 333,
    444, 333, 500, 333, 333, 250, 760, 500, 500, 500, 500, 400, 333, 675, 500, 333, 278, 444, 444, 444, 444, 444,
    500, 889, 889, 500, 675, 500, 333, 389, 278, 500, 500, 500, 500, 500, 167, 500, 500, 333, 675, 500, 500, 333,
    333, 500, 333, 333, 278, 278, 278, 278, 278, 278, 444, 278, 675, 675, 278, 722, 333, 675, 500, 675, 500, 500,
    500, 500, 500, 500, 500, 500, 667, 333, 500, 500, 750, 750, 300, 276, 310, 500, 500, 500, 523, 333, 333, 833,
    250, 250, 1000, 675, 675, 500, 500, 500, 420, 556, 556, 556, 333, 333, 333, 214, 389, 760, 333, 389, 389,
    500, 333, 500, 500, 278, 250, 500, 278, 500, 500, 750, 300, 333, 980, 500, 300, 500, 500, 500, 500, 500, 500,
    444, 667, 444, 444, 444, 444, 500, 389, 389, 500,
};
// Not a mix of the bold and the italic tables: "AE" is 944 here, 1000 in kTimesBold and 889 in
// kTimesItalic.
constexpr std::uint16_t kTimesBoldItalic[] = {
    667, 944, 667, 667, 667, 667, 667, 667, 667, 667, 667, 722, 667, 667, 667, 667, 667, 722, 500, 667, 722, 778,
    389, 389, 389, 389, 389, 500, 667, 611, 611, 889, 722, 722, 722, 944, 722, 722, 722, 722, 722, 722, 611, 722,
    667, 556, 556, 611, 611, 722, 722, 722, 722, 722, 667, 889, 667, 611, 611, 611, 611, 611, 500, 500, 500, 333,
    500, 722, 500, 778, 500, 570, 570, 500, 832, 500, 500, 278, 220, 348, 348, 333, 333, 333, 220, 350, 444, 333,
    444, 333, 500, 333, 333, 250, 747, 500, 500, 500, 500, 400, 333, 570, 500, 333, 278, 444, 444, 444, 444, 444,
    500, 1000, 1000, 500, 570, 500, 389, 389, 333, 556, 500, 556, 500, 500, 167, 500, 500, 333, 570, 500, 500,
    333, 333, 556, 333, 333, 278, 278, 278, 278, 278, 278, 500, 278, 570, 606, 278, 778, 333, 606, 576, 570, 556,
    500, 556, 500, 500, 500, 500, 500, 722, 333, 500, 500, 750, 750, 300, 266, 300, 500, 500, 500, 500, 333, 333,
    833, 250, 250, 1000, 570, 570, 500, 500, 500, 555, 500, 500, 500, 333, 333, 333, 278, 389, 747, 333, 389,
    389, 500, 333, 500, 500, 278, 250, 500, 278, 500, 500, 750, 300, 333, 1000, 500, 300, 556, 556, 556, 556,
    556, 500, 444, 667, 500, 444, 444, 444, 500, 389, 389, 500,
};
// StandardEncoding: the glyph of each code from 32 on, -1 where none.
constexpr std::int16_t kStandardEncoding[] = {
    202, 116, 184, 155, 102, 175, 69, 189, 173, 174, 73, 179, 93, 135, 176, 201, 228, 163, 211, 206, 123, 120,
    200, 199, 110, 153, 92, 198, 144, 114, 128, 182, 74, 0, 8, 9, 11, 12, 19, 20, 21, 22, 27, 28, 29, 31, 32, 34,
    42, 43, 44, 45, 47, 49, 54, 55, 56, 57, 60, 81, 77, 82, 71, 218, 188, 62, 76, 86, 96, 105, 118, 125, 133,
    136, 141, 142, 143, 147, 152, 156, 171, 181, 192, 195, 204, 213, 219, 220, 221, 222, 226, 79, 78, 80, 72, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, 117, 90, 203, 124, 225, 122, 197, 95, 191, 186, 129, 131, 132, 119, 121, -1, 113, 97,
    98, 177, -1, 172, 85, 190, 185, 187, 130, 111, 178, -1, 183, -1, 127, 65, 91, 209, 148, 83, 103, 100, -1,
    194, 89, -1, 134, 161, 87, 112, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 167,
    -1, -1, -1, -1, 30, 40, 35, 168, -1, -1, -1, -1, -1, 67, -1, -1, -1, 104, -1, -1, 146, 169, 160, 126, -1, -1,
    -1, -1,
};
// WinAnsiEncoding: the glyph of each code from 32 on, -1 where none; its unused codes
// above 126 show a bullet, as in viewers.
constexpr std::int16_t kWinAnsiEncoding[] = {
    202, 116, 184, 155, 102, 175, 69, 191, 173, 174, 73, 179, 93, 135, 176, 201, 228, 163, 211, 206, 123, 120,
    200, 199, 110, 153, 92, 198, 144, 114, 128, 182, 74, 0, 8, 9, 11, 12, 19, 20, 21, 22, 27, 28, 29, 31, 32, 34,
    42, 43, 44, 45, 47, 49, 54, 55, 56, 57, 60, 81, 77, 82, 71, 218, 127, 62, 76, 86, 96, 105, 118, 125, 133,
    136, 141, 142, 143, 147, 152, 156, 171, 181, 192, 195, 204, 213, 219, 220, 221, 222, 226, 79, 78, 80, 72, 85,
    18, 85, 190, 122, 185, 111, 97, 98, 91, 178, 46, 131, 35, 85, 61, 85, 85, 188, 189, 186, 187, 85, 113, 112,
    209, 210, 196, 132, 160, 85, 227, 59, 202, 117, 90, 203, 95, 225, 84, 197, 100, 94, 167, 129, 145, 135, 193,
    148, 99, 180, 212, 208, 65, 150, 172, 177, 89, 166, 168, 130, 165, 164, 207, 183, 5, 2, 3, 7, 4, 6, 1, 10,
    16, 13, 14, 15, 26, 23, 24, 25, 17, 33, 39, 36, 37, 41, 38, 151, 40, 53, 50, 51, 52, 58, 48, 126, 68, 63, 64,
    75, 66, 70, 67, 88, 109, 106, 107, 108, 140, 137, 138, 139, 115, 154, 162, 157, 158, 170, 159, 101, 169, 217,
    214, 215, 216, 223, 205, 224,
};
// ZapfDingbats in its own encoding: the width of each code from 32 on, 0 where none.
constexpr std::uint16_t kZapfDingbats[] = {
    278, 974, 961, 974, 980, 719, 789, 790, 791, 690, 960, 939, 549, 855, 911, 933, 911, 945, 974, 755, 846, 762,
    761, 571, 677, 763, 760, 759, 754, 494, 552, 537, 577, 692, 786, 788, 788, 790, 793, 794, 816, 823, 789, 841,
    823, 833, 816, 831, 923, 744, 723, 749, 790, 792, 695, 776, 768, 792, 759, 707, 708, 682, 701, 826, 815, 789,
    789, 707, 687, 696, 689, 786, 787, 713, 791, 785, 791, 873, 761, 762, 762, 759, 759, 892, 892, 788, 784, 438,
    138, 277, 415, 392, 392, 668, 668, 0, 390, 390, 317, 317, 276, 276, 509, 509, 410, 410, 234, 234, 334, 334,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 732, 544, 544, 910, 667, 760, 760, 776, 595, 694,
    626, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788,
    788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 894, 838,
    1016, 458, 748, 924, 748, 918, 927, 928, 928, 834, 873, 828, 924, 924, 917, 930, 931, 463, 883, 836, 836,
    867, 867, 696, 696, 874, 0, 874, 760, 946, 771, 865, 771, 888, 967, 888, 831, 873, 927, 970, 918, 0,
};
// clang-format on

constexpr std::size_t kGlyphs = std::size(kGlyphNames);
// widths_of hands out bare pointers, which carry no length, so this is what keeps an index found
// in kGlyphNames within each width table. It checks counts only: two widths swapped, or a name
// inserted in one place and its width in another, still compile and give wrong widths.
static_assert(std::size(kHelvetica) == kGlyphs && std::size(kHelveticaBold) == kGlyphs &&
              std::size(kTimesRoman) == kGlyphs && std::size(kTimesBold) == kGlyphs &&
              std::size(kTimesItalic) == kGlyphs && std::size(kTimesBoldItalic) == kGlyphs);
// 224 is 256 - 32, one entry for each code from 32 to 255. With that size, code - 32 for the
// highest code, 255, is 223, the last entry, so the lookups below need to check the lower end
// alone.
static_assert(std::size(kStandardEncoding) == 224 && std::size(kWinAnsiEncoding) == 224 &&
              std::size(kZapfDingbats) == 224);

// Where `name` is among kGlyphNames (sorted by name).
std::optional<std::size_t> glyph_index(std::string_view name) {
    // The search finds the first row whose name is not less than the wanted one. The comparison
    // must order names just as the table is sorted, which string_view does by comparing bytes.
    const auto* found =
        std::lower_bound(std::begin(kGlyphNames), std::end(kGlyphNames), name,
                         [](const GlyphName& glyph, std::string_view wanted) { return glyph.name < wanted; });
    // A missing name still lands somewhere: "Alpha" stops at "Aring", and an empty name at "A", so
    // the row found has to be compared with the name. The test for the end comes first because a
    // name past the last row, such as "zeta" after "zero", leaves no row to read.
    if (found == std::end(kGlyphNames) || found->name != name) return std::nullopt;
    // The distance from the start is the number shared by all the tables: "AE" gives 1, and so
    // entry 1 of each width table.
    return static_cast<std::size_t>(found - std::begin(kGlyphNames));
}

// Pairs one spelling of a font's name with the font whose widths stand in for it. Several
// spellings lead to the same font, and a new one needs only a row more.
struct NameOfStandardFont {
    // Written without blanks, because standard_font_named drops them from the name it is given
    // before comparing. An entry with a blank in it could never match.
    std::string_view name;
    // Tells apart only what changes the widths: "Arial,Italic" gives Helvetica and each Courier
    // style gives Courier. The slant or weight asked for can't be recovered from it.
    StandardFont font;
};
// The names viewers take for the standard fonts, blanks dropped.
constexpr std::array kStandardNames{
    NameOfStandardFont{"Arial", StandardFont::Helvetica},
    NameOfStandardFont{"Arial,Bold", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial,BoldItalic", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial,Italic", StandardFont::Helvetica},
    NameOfStandardFont{"Arial-Bold", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial-BoldItalic", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial-BoldItalicMT", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial-BoldMT", StandardFont::HelveticaBold},
    NameOfStandardFont{"Arial-Italic", StandardFont::Helvetica},
    NameOfStandardFont{"Arial-ItalicMT", StandardFont::Helvetica},
    NameOfStandardFont{"ArialMT", StandardFont::Helvetica},
    NameOfStandardFont{"Courier", StandardFont::Courier},
    NameOfStandardFont{"Courier,Bold", StandardFont::Courier},
    NameOfStandardFont{"Courier,BoldItalic", StandardFont::Courier},
    NameOfStandardFont{"Courier,Italic", StandardFont::Courier},
    NameOfStandardFont{"Courier-Bold", StandardFont::Courier},
    NameOfStandardFont{"Courier-BoldOblique", StandardFont::Courier},
    NameOfStandardFont{"Courier-Oblique", StandardFont::Courier},
    NameOfStandardFont{"CourierNew", StandardFont::Courier},
    NameOfStandardFont{"CourierNew,Bold", StandardFont::Courier},
    NameOfStandardFont{"CourierNew,BoldItalic", StandardFont::Courier},
    NameOfStandardFont{"CourierNew,Italic", StandardFont::Courier},
    NameOfStandardFont{"CourierNew-Bold", StandardFont::Courier},
    NameOfStandardFont{"CourierNew-BoldItalic", StandardFont::Courier},
    NameOfStandardFont{"CourierNew-Italic", StandardFont::Courier},
    NameOfStandardFont{"CourierNewPS-BoldItalicMT", StandardFont::Courier},
    NameOfStandardFont{"CourierNewPS-BoldMT", StandardFont::Courier},
    NameOfStandardFont{"CourierNewPS-ItalicMT", StandardFont::Courier},
    NameOfStandardFont{"CourierNewPSMT", StandardFont::Courier},
    NameOfStandardFont{"Helvetica", StandardFont::Helvetica},
    NameOfStandardFont{"Helvetica,Bold", StandardFont::HelveticaBold},
    NameOfStandardFont{"Helvetica,BoldItalic", StandardFont::HelveticaBold},
    NameOfStandardFont{"Helvetica,Italic", StandardFont::Helvetica},
    NameOfStandardFont{"Helvetica-Bold", StandardFont::HelveticaBold},
    NameOfStandardFont{"Helvetica-BoldItalic", StandardFont::HelveticaBold},
    NameOfStandardFont{"Helvetica-BoldOblique", StandardFont::HelveticaBold},
    NameOfStandardFont{"Helvetica-Italic", StandardFont::Helvetica},
    NameOfStandardFont{"Helvetica-Oblique", StandardFont::Helvetica},
    NameOfStandardFont{"Symbol", StandardFont::Symbol},
    NameOfStandardFont{"Symbol,Bold", StandardFont::Symbol},
    NameOfStandardFont{"Symbol,BoldItalic", StandardFont::Symbol},
    NameOfStandardFont{"Symbol,Italic", StandardFont::Symbol},
    NameOfStandardFont{"SymbolMT", StandardFont::Symbol},
    NameOfStandardFont{"SymbolMT,Bold", StandardFont::Symbol},
    NameOfStandardFont{"SymbolMT,BoldItalic", StandardFont::Symbol},
    NameOfStandardFont{"SymbolMT,Italic", StandardFont::Symbol},
    NameOfStandardFont{"Times-Bold", StandardFont::TimesBold},
    NameOfStandardFont{"Times-BoldItalic", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"Times-Italic", StandardFont::TimesItalic},
    NameOfStandardFont{"Times-Roman", StandardFont::TimesRoman},
    NameOfStandardFont{"TimesNewRoman", StandardFont::TimesRoman},
    NameOfStandardFont{"TimesNewRoman,Bold", StandardFont::TimesBold},
    NameOfStandardFont{"TimesNewRoman,BoldItalic", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"TimesNewRoman,Italic", StandardFont::TimesItalic},
    NameOfStandardFont{"TimesNewRoman-Bold", StandardFont::TimesBold},
    NameOfStandardFont{"TimesNewRoman-BoldItalic", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"TimesNewRoman-Italic", StandardFont::TimesItalic},
    NameOfStandardFont{"TimesNewRomanPS", StandardFont::TimesRoman},
    NameOfStandardFont{"TimesNewRomanPS-Bold", StandardFont::TimesBold},
    NameOfStandardFont{"TimesNewRomanPS-BoldItalic", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"TimesNewRomanPS-BoldItalicMT", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"TimesNewRomanPS-BoldMT", StandardFont::TimesBold},
    NameOfStandardFont{"TimesNewRomanPS-Italic", StandardFont::TimesItalic},
    NameOfStandardFont{"TimesNewRomanPS-ItalicMT", StandardFont::TimesItalic},
    NameOfStandardFont{"TimesNewRomanPSMT", StandardFont::TimesRoman},
    NameOfStandardFont{"TimesNewRomanPSMT,Bold", StandardFont::TimesBold},
    NameOfStandardFont{"TimesNewRomanPSMT,BoldItalic", StandardFont::TimesBoldItalic},
    NameOfStandardFont{"TimesNewRomanPSMT,Italic", StandardFont::TimesItalic},
    NameOfStandardFont{"ZapfDingbats", StandardFont::ZapfDingbats},
};

// Picks the table for a font, to be read at a position from glyph_index. The pointer is to
// constant data that lives as long as the program, so nobody frees it.
const std::uint16_t* widths_of(StandardFont font) {
    switch (font) {
    case StandardFont::Helvetica: return kHelvetica;
    case StandardFont::HelveticaBold: return kHelveticaBold;
    case StandardFont::TimesRoman: return kTimesRoman;
    case StandardFont::TimesBold: return kTimesBold;
    case StandardFont::TimesItalic: return kTimesItalic;
    case StandardFont::TimesBoldItalic: return kTimesBoldItalic;
    // Courier, Symbol and ZapfDingbats end here. Courier needs no table, having one width for all
    // glyphs; the other two have glyphs of their own, which kGlyphNames does not list. Callers
    // must test for null before indexing.
    default: return nullptr;
    }
}

}  // namespace

// Drops the blanks, then looks for the whole name among the known spellings: "Times New
// Roman,Bold" becomes "TimesNewRoman,Bold" and gives TimesBold. Case counts, and nothing else is
// stripped, so "arial" or a subset name such as "ABCDEF+Arial" is not found.
std::optional<StandardFont> standard_font_named(std::string_view base_font) {
    std::string name;
    for (char c : base_font) {
        // Blanks go wherever they stand, not only at the ends. Other white space, a tab for
        // instance, is kept and makes the name unknown.
        if (c != ' ') name += c;
    }
    // A plain scan, so unlike kGlyphNames this table does not depend on its order. If a spelling
    // were listed twice, the first row would win.
    for (const NameOfStandardFont& known : kStandardNames) {
        if (known.name == name) return known.font;
    }
    // An empty name, or one of blanks alone, ends here too, as no row has an empty name.
    return std::nullopt;
}

// Defined by exclusion: Courier counts as Latin though it has no width table, and so would a font
// newly added to the enum unless it is named here.
bool is_latin(StandardFont font) { return font != StandardFont::Symbol && font != StandardFont::ZapfDingbats; }

// The character for a glyph's name, from the standard fonts' own table first and from
// named_glyph_character for the rest. A name may thus have a character here and still no width in
// standard_width, which has no such second source.
std::optional<char32_t> glyph_character(std::string_view name) {
    // The test is on the optional, not on the number inside it: index 0 is "A", a valid find.
    if (auto index = glyph_index(name)) return kGlyphNames[*index].character;
    return named_glyph_character(name);
}

// The name of the glyph a code shows, empty where the encoding has none. The view points at the
// literals in kGlyphNames, so it stays valid after the call. For example, code 128 in WinAnsi
// reads entry 96, which holds 18, "Euro"; in kHelvetica, entry 18 is 556.
std::string_view encoded_glyph(BaseEncoding encoding, unsigned char code) {
    // Must come before the subtraction below: code 10 would give -22, an index ahead of the table.
    if (code < 32) return {};
    // Any encoding but WinAnsi is read as Standard. The choice shows even in plain text: code 39
    // is "quotesingle" in WinAnsi and "quoteright" in Standard.
    const std::int16_t index = (encoding == BaseEncoding::WinAnsi ? kWinAnsiEncoding : kStandardEncoding)[code - 32];
    // The sign is tested before the cast, since -1 as a size_t would be a huge index. Only
    // kStandardEncoding holds -1, for example at code 127, where kWinAnsiEncoding has the bullet.
    return index < 0 ? std::string_view() : kGlyphNames[static_cast<std::size_t>(index)].name;
}

// Width of a named glyph in thousandths of the font size: "Adieresis" is row 4, so Helvetica gives
// 667. No value means the width is unknown, which a caller should not take for a width of zero.
std::optional<int> standard_width(StandardFont font, std::string_view glyph) {
    const auto index = glyph_index(glyph);
    // Comes before the Courier case on purpose of the result: a glyph outside kGlyphNames has no
    // width in any font, not even in Courier, where all known glyphs share one.
    if (!index) return std::nullopt;
    // Each Courier glyph advances 600, in bold and oblique as well, so the position just found is
    // not used. Without this line Courier would reach the null table below and have no widths.
    if (font == StandardFont::Courier) return 600;
    const std::uint16_t* widths = widths_of(font);
    // Reached by Symbol and ZapfDingbats, even for names kGlyphNames does know, such as "space".
    // For ZapfDingbats, zapf_dingbats_width answers by code instead.
    if (widths == nullptr) return std::nullopt;
    return widths[*index];
}

// Takes a code and not a glyph name, as kZapfDingbats follows the font's own encoding: code 33
// reads entry 1 and gives 974.
std::optional<int> zapf_dingbats_width(unsigned char code) {
    // The range test stands first so that the table is not read below its start. A 0 in the table
    // marks a code without a glyph, 127 for one, and is turned into no value so that it can't pass
    // for a real width.
    if (code < 32 || kZapfDingbats[code - 32] == 0) return std::nullopt;
    return kZapfDingbats[code - 32];
}

}  // namespace brivo::pdf_engine
