/*
 * Turns a glyph name into the one character it stands for, or into nothing when no single
 * character can be named. A name is first cut at its period, then looked up in a sorted table by
 * binary search, and only when the table lacks it is it read as a hexadecimal code point written
 * out in the name itself. The digits of such a name go through one helper, which refuses values
 * that are not characters. The table is constant and nothing else is kept between calls, so a
 * result depends on the name alone. Whoever adds a name must keep the table in order, since the
 * search relies on it.
 */
#include "engine_glyph_names.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace brivo::pdf_engine {

namespace {

// The engine's sources also build as C++17 (the fuzz harness): no starts_with.
bool begins_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// One row of the table. The search needs the rows in plain byte order, in which digits come before
// capitals and capitals before small letters: "AE" stands before "Aacute", "Zeta" before "a", and
// "afii10846" before "afii299", because '1' is less than '2' and the numbers are not compared as
// numbers. A row put in alphabetical order without regard to case could make the search miss it or
// its neighbours.
struct NamedGlyph {
    // The key of the search, a view on a string literal, which lives as long as the program, so
    // nothing is copied or freed. It is matched with its case: "Eacute" gives 0x00C9 and "eacute"
    // 0x00E9. A name should stand here once, as the search stops at the first of equal rows and
    // would never reach a second one.
    std::string_view name;
    // Room for one character, so a name that means a sequence cannot have a row. Several names may
    // share a character ("lira" and "afii08941" both give 0x20A4), so the table cannot be turned
    // round to find the name of a character. Some values are not the obvious ones: "Delta" gives
    // 0x2206 and not the Greek capital 0x0394, "Omega" 0x2126, "mu" 0x00B5, and "afii10063" a
    // private use value, 0xF6C4. Code that compares results with Greek letters has to allow for
    // this.
    char32_t character;
};

// The Adobe Glyph List for New Fonts, and the "afii" names of the full list
// that stand for one character; sorted by name.
// clang-format off
constexpr NamedGlyph kNamedGlyphs[] = {
    {"A", 0x0041}, {"AE", 0x00C6}, {"AEacute", 0x01FC}, {"Aacute", 0x00C1}, {"Abreve", 0x0102},
    {"Acircumflex", 0x00C2}, {"Adieresis", 0x00C4}, {"Agrave", 0x00C0}, {"Alpha", 0x0391}, {"Alphatonos", 0x0386},
    {"Amacron", 0x0100}, {"Aogonek", 0x0104}, {"Aring", 0x00C5}, {"Aringacute", 0x01FA}, {"Atilde", 0x00C3},
    {"B", 0x0042}, {"Beta", 0x0392}, {"C", 0x0043}, {"Cacute", 0x0106}, {"Ccaron", 0x010C}, {"Ccedilla", 0x00C7},
    {"Ccircumflex", 0x0108}, {"Cdotaccent", 0x010A}, {"Chi", 0x03A7}, {"D", 0x0044}, {"Dcaron", 0x010E},
    {"Dcroat", 0x0110}, {"Delta", 0x2206}, {"E", 0x0045}, {"Eacute", 0x00C9}, {"Ebreve", 0x0114},
    {"Ecaron", 0x011A}, {"Ecircumflex", 0x00CA}, {"Edieresis", 0x00CB}, {"Edotaccent", 0x0116}, {"Egrave", 0x00C8},
    {"Emacron", 0x0112}, {"Eng", 0x014A}, {"Eogonek", 0x0118}, {"Epsilon", 0x0395}, {"Epsilontonos", 0x0388},
    {"Eta", 0x0397}, {"Etatonos", 0x0389}, {"Eth", 0x00D0}, {"Euro", 0x20AC}, {"F", 0x0046}, {"G", 0x0047},
    {"Gamma", 0x0393}, {"Gbreve", 0x011E}, {"Gcaron", 0x01E6}, {"Gcircumflex", 0x011C}, {"Gdotaccent", 0x0120},
    {"H", 0x0048}, {"H18533", 0x25CF}, {"H18543", 0x25AA}, {"H18551", 0x25AB}, {"H22073", 0x25A1}, {"Hbar", 0x0126},
    {"Hcircumflex", 0x0124}, {"I", 0x0049}, {"IJ", 0x0132}, {"Iacute", 0x00CD}, {"Ibreve", 0x012C},
    {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF}, {"Idotaccent", 0x0130}, {"Ifraktur", 0x2111},
    {"Igrave", 0x00CC}, {"Imacron", 0x012A}, {"Iogonek", 0x012E}, {"Iota", 0x0399}, {"Iotadieresis", 0x03AA},
    {"Iotatonos", 0x038A}, {"Itilde", 0x0128}, {"J", 0x004A}, {"Jcircumflex", 0x0134}, {"K", 0x004B},
    {"Kappa", 0x039A}, {"L", 0x004C}, {"Lacute", 0x0139}, {"Lambda", 0x039B}, {"Lcaron", 0x013D}, {"Ldot", 0x013F},
    {"Lslash", 0x0141}, {"M", 0x004D}, {"Mu", 0x039C}, {"N", 0x004E}, {"Nacute", 0x0143}, {"Ncaron", 0x0147},
    {"Ntilde", 0x00D1}, {"Nu", 0x039D}, {"O", 0x004F}, {"OE", 0x0152}, {"Oacute", 0x00D3}, {"Obreve", 0x014E},
    {"Ocircumflex", 0x00D4}, {"Odieresis", 0x00D6}, {"Ograve", 0x00D2}, {"Ohorn", 0x01A0},
    {"Ohungarumlaut", 0x0150}, {"Omacron", 0x014C}, {"Omega", 0x2126}, {"Omegatonos", 0x038F}, {"Omicron", 0x039F},
    {"Omicrontonos", 0x038C}, {"Oslash", 0x00D8}, {"Oslashacute", 0x01FE}, {"Otilde", 0x00D5}, {"P", 0x0050},
    {"Phi", 0x03A6}, {"Pi", 0x03A0}, {"Psi", 0x03A8}, {"Q", 0x0051}, {"R", 0x0052}, {"Racute", 0x0154},
    {"Rcaron", 0x0158}, {"Rfraktur", 0x211C}, {"Rho", 0x03A1}, {"S", 0x0053}, {"SF010000", 0x250C},
    {"SF020000", 0x2514}, {"SF030000", 0x2510}, {"SF040000", 0x2518}, {"SF050000", 0x253C}, {"SF060000", 0x252C},
    {"SF070000", 0x2534}, {"SF080000", 0x251C}, {"SF090000", 0x2524}, {"SF100000", 0x2500}, {"SF110000", 0x2502},
    {"SF190000", 0x2561}, {"SF200000", 0x2562}, {"SF210000", 0x2556}, {"SF220000", 0x2555}, {"SF230000", 0x2563},
    {"SF240000", 0x2551}, {"SF250000", 0x2557}, {"SF260000", 0x255D}, {"SF270000", 0x255C}, {"SF280000", 0x255B},
    {"SF360000", 0x255E}, {"SF370000", 0x255F}, {"SF380000", 0x255A}, {"SF390000", 0x2554}, {"SF400000", 0x2569},
    {"SF410000", 0x2566}, {"SF420000", 0x2560}, {"SF430000", 0x2550}, {"SF440000", 0x256C}, {"SF450000", 0x2567},
    {"SF460000", 0x2568}, {"SF470000", 0x2564}, {"SF480000", 0x2565}, {"SF490000", 0x2559}, {"SF500000", 0x2558},
    {"SF510000", 0x2552}, {"SF520000", 0x2553}, {"SF530000", 0x256B}, {"SF540000", 0x256A}, {"Sacute", 0x015A},
    {"Scaron", 0x0160}, {"Scedilla", 0x015E}, {"Scircumflex", 0x015C}, {"Sigma", 0x03A3}, {"T", 0x0054},
    {"Tau", 0x03A4}, {"Tbar", 0x0166}, {"Tcaron", 0x0164}, {"Theta", 0x0398}, {"Thorn", 0x00DE}, {"U", 0x0055},
    {"Uacute", 0x00DA}, {"Ubreve", 0x016C}, {"Ucircumflex", 0x00DB}, {"Udieresis", 0x00DC}, {"Ugrave", 0x00D9},
    {"Uhorn", 0x01AF}, {"Uhungarumlaut", 0x0170}, {"Umacron", 0x016A}, {"Uogonek", 0x0172}, {"Upsilon", 0x03A5},
    {"Upsilon1", 0x03D2}, {"Upsilondieresis", 0x03AB}, {"Upsilontonos", 0x038E}, {"Uring", 0x016E},
    {"Utilde", 0x0168}, {"V", 0x0056}, {"W", 0x0057}, {"Wacute", 0x1E82}, {"Wcircumflex", 0x0174},
    {"Wdieresis", 0x1E84}, {"Wgrave", 0x1E80}, {"X", 0x0058}, {"Xi", 0x039E}, {"Y", 0x0059}, {"Yacute", 0x00DD},
    {"Ycircumflex", 0x0176}, {"Ydieresis", 0x0178}, {"Ygrave", 0x1EF2}, {"Z", 0x005A}, {"Zacute", 0x0179},
    {"Zcaron", 0x017D}, {"Zdotaccent", 0x017B}, {"Zeta", 0x0396}, {"a", 0x0061}, {"aacute", 0x00E1},
    {"abreve", 0x0103}, {"acircumflex", 0x00E2}, {"acute", 0x00B4}, {"acutecomb", 0x0301}, {"adieresis", 0x00E4},
    {"ae", 0x00E6}, {"aeacute", 0x01FD}, {"afii00208", 0x2015}, {"afii08941", 0x20A4}, {"afii10017", 0x0410},
    {"afii10018", 0x0411}, {"afii10019", 0x0412}, {"afii10020", 0x0413}, {"afii10021", 0x0414},
    {"afii10022", 0x0415}, {"afii10023", 0x0401}, {"afii10024", 0x0416}, {"afii10025", 0x0417},
    {"afii10026", 0x0418}, {"afii10027", 0x0419}, {"afii10028", 0x041A}, {"afii10029", 0x041B},
    {"afii10030", 0x041C}, {"afii10031", 0x041D}, {"afii10032", 0x041E}, {"afii10033", 0x041F},
    {"afii10034", 0x0420}, {"afii10035", 0x0421}, {"afii10036", 0x0422}, {"afii10037", 0x0423},
    {"afii10038", 0x0424}, {"afii10039", 0x0425}, {"afii10040", 0x0426}, {"afii10041", 0x0427},
    {"afii10042", 0x0428}, {"afii10043", 0x0429}, {"afii10044", 0x042A}, {"afii10045", 0x042B},
    {"afii10046", 0x042C}, {"afii10047", 0x042D}, {"afii10048", 0x042E}, {"afii10049", 0x042F},
    {"afii10050", 0x0490}, {"afii10051", 0x0402}, {"afii10052", 0x0403}, {"afii10053", 0x0404},
    {"afii10054", 0x0405}, {"afii10055", 0x0406}, {"afii10056", 0x0407}, {"afii10057", 0x0408},
    {"afii10058", 0x0409}, {"afii10059", 0x040A}, {"afii10060", 0x040B}, {"afii10061", 0x040C},
    {"afii10062", 0x040E}, {"afii10063", 0xF6C4}, {"afii10064", 0xF6C5}, {"afii10065", 0x0430},
    {"afii10066", 0x0431}, {"afii10067", 0x0432}, {"afii10068", 0x0433}, {"afii10069", 0x0434},
    {"afii10070", 0x0435}, {"afii10071", 0x0451}, {"afii10072", 0x0436}, {"afii10073", 0x0437},
    {"afii10074", 0x0438}, {"afii10075", 0x0439}, {"afii10076", 0x043A}, {"afii10077", 0x043B},
    {"afii10078", 0x043C}, {"afii10079", 0x043D}, {"afii10080", 0x043E}, {"afii10081", 0x043F},
    {"afii10082", 0x0440}, {"afii10083", 0x0441}, {"afii10084", 0x0442}, {"afii10085", 0x0443},
    {"afii10086", 0x0444}, {"afii10087", 0x0445}, {"afii10088", 0x0446}, {"afii10089", 0x0447},
    {"afii10090", 0x0448}, {"afii10091", 0x0449}, {"afii10092", 0x044A}, {"afii10093", 0x044B},
    {"afii10094", 0x044C}, {"afii10095", 0x044D}, {"afii10096", 0x044E}, {"afii10097", 0x044F},
    {"afii10098", 0x0491}, {"afii10099", 0x0452}, {"afii10100", 0x0453}, {"afii10101", 0x0454},
    {"afii10102", 0x0455}, {"afii10103", 0x0456}, {"afii10104", 0x0457}, {"afii10105", 0x0458},
    {"afii10106", 0x0459}, {"afii10107", 0x045A}, {"afii10108", 0x045B}, {"afii10109", 0x045C},
    {"afii10110", 0x045E}, {"afii10145", 0x040F}, {"afii10146", 0x0462}, {"afii10147", 0x0472},
    {"afii10148", 0x0474}, {"afii10192", 0xF6C6}, {"afii10193", 0x045F}, {"afii10194", 0x0463},
    {"afii10195", 0x0473}, {"afii10196", 0x0475}, {"afii10831", 0xF6C7}, {"afii10832", 0xF6C8},
    {"afii10846", 0x04D9}, {"afii299", 0x200E}, {"afii300", 0x200F}, {"afii301", 0x200D}, {"afii57381", 0x066A},
    {"afii57388", 0x060C}, {"afii57392", 0x0660}, {"afii57393", 0x0661}, {"afii57394", 0x0662},
    {"afii57395", 0x0663}, {"afii57396", 0x0664}, {"afii57397", 0x0665}, {"afii57398", 0x0666},
    {"afii57399", 0x0667}, {"afii57400", 0x0668}, {"afii57401", 0x0669}, {"afii57403", 0x061B},
    {"afii57407", 0x061F}, {"afii57409", 0x0621}, {"afii57410", 0x0622}, {"afii57411", 0x0623},
    {"afii57412", 0x0624}, {"afii57413", 0x0625}, {"afii57414", 0x0626}, {"afii57415", 0x0627},
    {"afii57416", 0x0628}, {"afii57417", 0x0629}, {"afii57418", 0x062A}, {"afii57419", 0x062B},
    {"afii57420", 0x062C}, {"afii57421", 0x062D}, {"afii57422", 0x062E}, {"afii57423", 0x062F},
    {"afii57424", 0x0630}, {"afii57425", 0x0631}, {"afii57426", 0x0632}, {"afii57427", 0x0633},
    {"afii57428", 0x0634}, {"afii57429", 0x0635}, {"afii57430", 0x0636}, {"afii57431", 0x0637},
    {"afii57432", 0x0638}, {"afii57433", 0x0639}, {"afii57434", 0x063A}, {"afii57440", 0x0640},
    {"afii57441", 0x0641}, {"afii57442", 0x0642}, {"afii57443", 0x0643}, {"afii57444", 0x0644},
    {"afii57445", 0x0645}, {"afii57446", 0x0646}, {"afii57448", 0x0648}, {"afii57449", 0x0649},
    {"afii57450", 0x064A}, {"afii57451", 0x064B}, {"afii57452", 0x064C}, {"afii57453", 0x064D},
    {"afii57454", 0x064E}, {"afii57455", 0x064F}, {"afii57456", 0x0650}, {"afii57457", 0x0651},
    {"afii57458", 0x0652}, {"afii57470", 0x0647}, {"afii57505", 0x06A4}, {"afii57506", 0x067E},
    {"afii57507", 0x0686}, {"afii57508", 0x0698}, {"afii57509", 0x06AF}, {"afii57511", 0x0679},
    {"afii57512", 0x0688}, {"afii57513", 0x0691}, {"afii57514", 0x06BA}, {"afii57519", 0x06D2},
    {"afii57534", 0x06D5}, {"afii57636", 0x20AA}, {"afii57645", 0x05BE}, {"afii57658", 0x05C3},
    {"afii57664", 0x05D0}, {"afii57665", 0x05D1}, {"afii57666", 0x05D2}, {"afii57667", 0x05D3},
    {"afii57668", 0x05D4}, {"afii57669", 0x05D5}, {"afii57670", 0x05D6}, {"afii57671", 0x05D7},
    {"afii57672", 0x05D8}, {"afii57673", 0x05D9}, {"afii57674", 0x05DA}, {"afii57675", 0x05DB},
    {"afii57676", 0x05DC}, {"afii57677", 0x05DD}, {"afii57678", 0x05DE}, {"afii57679", 0x05DF},
    {"afii57680", 0x05E0}, {"afii57681", 0x05E1}, {"afii57682", 0x05E2}, {"afii57683", 0x05E3},
    {"afii57684", 0x05E4}, {"afii57685", 0x05E5}, {"afii57686", 0x05E6}, {"afii57687", 0x05E7},
    {"afii57688", 0x05E8}, {"afii57689", 0x05E9}, {"afii57690", 0x05EA}, {"afii57694", 0xFB2A},
    {"afii57695", 0xFB2B}, {"afii57700", 0xFB4B}, {"afii57705", 0xFB1F}, {"afii57716", 0x05F0},
    {"afii57717", 0x05F1}, {"afii57718", 0x05F2}, {"afii57723", 0xFB35}, {"afii57793", 0x05B4},
    {"afii57794", 0x05B5}, {"afii57795", 0x05B6}, {"afii57796", 0x05BB}, {"afii57797", 0x05B8},
    {"afii57798", 0x05B7}, {"afii57799", 0x05B0}, {"afii57800", 0x05B2}, {"afii57801", 0x05B1},
    {"afii57802", 0x05B3}, {"afii57803", 0x05C2}, {"afii57804", 0x05C1}, {"afii57806", 0x05B9},
    {"afii57807", 0x05BC}, {"afii57839", 0x05BD}, {"afii57841", 0x05BF}, {"afii57842", 0x05C0},
    {"afii57929", 0x02BC}, {"afii61248", 0x2105}, {"afii61289", 0x2113}, {"afii61352", 0x2116},
    {"afii61573", 0x202C}, {"afii61574", 0x202D}, {"afii61575", 0x202E}, {"afii61664", 0x200C},
    {"afii63167", 0x066D}, {"afii64937", 0x02BD}, {"agrave", 0x00E0}, {"aleph", 0x2135}, {"alpha", 0x03B1},
    {"alphatonos", 0x03AC}, {"amacron", 0x0101}, {"ampersand", 0x0026}, {"angle", 0x2220}, {"angleleft", 0x2329},
    {"angleright", 0x232A}, {"anoteleia", 0x0387}, {"aogonek", 0x0105}, {"approxequal", 0x2248}, {"aring", 0x00E5},
    {"aringacute", 0x01FB}, {"arrowboth", 0x2194}, {"arrowdblboth", 0x21D4}, {"arrowdbldown", 0x21D3},
    {"arrowdblleft", 0x21D0}, {"arrowdblright", 0x21D2}, {"arrowdblup", 0x21D1}, {"arrowdown", 0x2193},
    {"arrowleft", 0x2190}, {"arrowright", 0x2192}, {"arrowup", 0x2191}, {"arrowupdn", 0x2195},
    {"arrowupdnbse", 0x21A8}, {"asciicircum", 0x005E}, {"asciitilde", 0x007E}, {"asterisk", 0x002A},
    {"asteriskmath", 0x2217}, {"at", 0x0040}, {"atilde", 0x00E3}, {"b", 0x0062}, {"backslash", 0x005C},
    {"bar", 0x007C}, {"beta", 0x03B2}, {"block", 0x2588}, {"braceleft", 0x007B}, {"braceright", 0x007D},
    {"bracketleft", 0x005B}, {"bracketright", 0x005D}, {"breve", 0x02D8}, {"brokenbar", 0x00A6}, {"bullet", 0x2022},
    {"c", 0x0063}, {"cacute", 0x0107}, {"caron", 0x02C7}, {"carriagereturn", 0x21B5}, {"ccaron", 0x010D},
    {"ccedilla", 0x00E7}, {"ccircumflex", 0x0109}, {"cdotaccent", 0x010B}, {"cedilla", 0x00B8}, {"cent", 0x00A2},
    {"chi", 0x03C7}, {"circle", 0x25CB}, {"circlemultiply", 0x2297}, {"circleplus", 0x2295}, {"circumflex", 0x02C6},
    {"club", 0x2663}, {"colon", 0x003A}, {"colonmonetary", 0x20A1}, {"comma", 0x002C}, {"congruent", 0x2245},
    {"copyright", 0x00A9}, {"currency", 0x00A4}, {"d", 0x0064}, {"dagger", 0x2020}, {"daggerdbl", 0x2021},
    {"dcaron", 0x010F}, {"dcroat", 0x0111}, {"degree", 0x00B0}, {"delta", 0x03B4}, {"diamond", 0x2666},
    {"dieresis", 0x00A8}, {"dieresistonos", 0x0385}, {"divide", 0x00F7}, {"dkshade", 0x2593}, {"dnblock", 0x2584},
    {"dollar", 0x0024}, {"dong", 0x20AB}, {"dotaccent", 0x02D9}, {"dotbelowcomb", 0x0323}, {"dotlessi", 0x0131},
    {"dotmath", 0x22C5}, {"e", 0x0065}, {"eacute", 0x00E9}, {"ebreve", 0x0115}, {"ecaron", 0x011B},
    {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB}, {"edotaccent", 0x0117}, {"egrave", 0x00E8}, {"eight", 0x0038},
    {"element", 0x2208}, {"ellipsis", 0x2026}, {"emacron", 0x0113}, {"emdash", 0x2014}, {"emptyset", 0x2205},
    {"endash", 0x2013}, {"eng", 0x014B}, {"eogonek", 0x0119}, {"epsilon", 0x03B5}, {"epsilontonos", 0x03AD},
    {"equal", 0x003D}, {"equivalence", 0x2261}, {"estimated", 0x212E}, {"eta", 0x03B7}, {"etatonos", 0x03AE},
    {"eth", 0x00F0}, {"exclam", 0x0021}, {"exclamdbl", 0x203C}, {"exclamdown", 0x00A1}, {"existential", 0x2203},
    {"f", 0x0066}, {"female", 0x2640}, {"figuredash", 0x2012}, {"filledbox", 0x25A0}, {"filledrect", 0x25AC},
    {"five", 0x0035}, {"fiveeighths", 0x215D}, {"florin", 0x0192}, {"four", 0x0034}, {"fraction", 0x2044},
    {"franc", 0x20A3}, {"g", 0x0067}, {"gamma", 0x03B3}, {"gbreve", 0x011F}, {"gcaron", 0x01E7},
    {"gcircumflex", 0x011D}, {"gdotaccent", 0x0121}, {"germandbls", 0x00DF}, {"gradient", 0x2207},
    {"grave", 0x0060}, {"gravecomb", 0x0300}, {"greater", 0x003E}, {"greaterequal", 0x2265},
    {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A},
    {"h", 0x0068}, {"hbar", 0x0127}, {"hcircumflex", 0x0125}, {"heart", 0x2665}, {"hookabovecomb", 0x0309},
    {"house", 0x2302}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D}, {"i", 0x0069}, {"iacute", 0x00ED},
    {"ibreve", 0x012D}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF}, {"igrave", 0x00EC}, {"ij", 0x0133},
    {"imacron", 0x012B}, {"infinity", 0x221E}, {"integral", 0x222B}, {"integralbt", 0x2321}, {"integraltp", 0x2320},
    {"intersection", 0x2229}, {"invbullet", 0x25D8}, {"invcircle", 0x25D9}, {"invsmileface", 0x263B},
    {"iogonek", 0x012F}, {"iota", 0x03B9}, {"iotadieresis", 0x03CA}, {"iotadieresistonos", 0x0390},
    {"iotatonos", 0x03AF}, {"itilde", 0x0129}, {"j", 0x006A}, {"jcircumflex", 0x0135}, {"k", 0x006B},
    {"kappa", 0x03BA}, {"kgreenlandic", 0x0138}, {"l", 0x006C}, {"lacute", 0x013A}, {"lambda", 0x03BB},
    {"lcaron", 0x013E}, {"ldot", 0x0140}, {"less", 0x003C}, {"lessequal", 0x2264}, {"lfblock", 0x258C},
    {"lira", 0x20A4}, {"logicaland", 0x2227}, {"logicalnot", 0x00AC}, {"logicalor", 0x2228}, {"longs", 0x017F},
    {"lozenge", 0x25CA}, {"lslash", 0x0142}, {"ltshade", 0x2591}, {"m", 0x006D}, {"macron", 0x00AF},
    {"male", 0x2642}, {"minus", 0x2212}, {"minute", 0x2032}, {"mu", 0x00B5}, {"multiply", 0x00D7},
    {"musicalnote", 0x266A}, {"musicalnotedbl", 0x266B}, {"n", 0x006E}, {"nacute", 0x0144}, {"napostrophe", 0x0149},
    {"ncaron", 0x0148}, {"nine", 0x0039}, {"notelement", 0x2209}, {"notequal", 0x2260}, {"notsubset", 0x2284},
    {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"numbersign", 0x0023}, {"o", 0x006F}, {"oacute", 0x00F3},
    {"obreve", 0x014F}, {"ocircumflex", 0x00F4}, {"odieresis", 0x00F6}, {"oe", 0x0153}, {"ogonek", 0x02DB},
    {"ograve", 0x00F2}, {"ohorn", 0x01A1}, {"ohungarumlaut", 0x0151}, {"omacron", 0x014D}, {"omega", 0x03C9},
    {"omega1", 0x03D6}, {"omegatonos", 0x03CE}, {"omicron", 0x03BF}, {"omicrontonos", 0x03CC}, {"one", 0x0031},
    {"onedotenleader", 0x2024}, {"oneeighth", 0x215B}, {"onehalf", 0x00BD}, {"onequarter", 0x00BC},
    {"onethird", 0x2153}, {"openbullet", 0x25E6}, {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA},
    {"orthogonal", 0x221F}, {"oslash", 0x00F8}, {"oslashacute", 0x01FF}, {"otilde", 0x00F5}, {"p", 0x0070},
    {"paragraph", 0x00B6}, {"parenleft", 0x0028}, {"parenright", 0x0029}, {"partialdiff", 0x2202},
    {"percent", 0x0025}, {"period", 0x002E}, {"periodcentered", 0x00B7}, {"perpendicular", 0x22A5},
    {"perthousand", 0x2030}, {"peseta", 0x20A7}, {"phi", 0x03C6}, {"phi1", 0x03D5}, {"pi", 0x03C0},
    {"plus", 0x002B}, {"plusminus", 0x00B1}, {"prescription", 0x211E}, {"product", 0x220F},
    {"propersubset", 0x2282}, {"propersuperset", 0x2283}, {"proportional", 0x221D}, {"psi", 0x03C8}, {"q", 0x0071},
    {"question", 0x003F}, {"questiondown", 0x00BF}, {"quotedbl", 0x0022}, {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quotereversed", 0x201B},
    {"quoteright", 0x2019}, {"quotesinglbase", 0x201A}, {"quotesingle", 0x0027}, {"r", 0x0072}, {"racute", 0x0155},
    {"radical", 0x221A}, {"rcaron", 0x0159}, {"reflexsubset", 0x2286}, {"reflexsuperset", 0x2287},
    {"registered", 0x00AE}, {"revlogicalnot", 0x2310}, {"rho", 0x03C1}, {"ring", 0x02DA}, {"rtblock", 0x2590},
    {"s", 0x0073}, {"sacute", 0x015B}, {"scaron", 0x0161}, {"scedilla", 0x015F}, {"scircumflex", 0x015D},
    {"second", 0x2033}, {"section", 0x00A7}, {"semicolon", 0x003B}, {"seven", 0x0037}, {"seveneighths", 0x215E},
    {"shade", 0x2592}, {"sigma", 0x03C3}, {"sigma1", 0x03C2}, {"similar", 0x223C}, {"six", 0x0036},
    {"slash", 0x002F}, {"smileface", 0x263A}, {"space", 0x0020}, {"spade", 0x2660}, {"sterling", 0x00A3},
    {"suchthat", 0x220B}, {"summation", 0x2211}, {"sun", 0x263C}, {"t", 0x0074}, {"tau", 0x03C4}, {"tbar", 0x0167},
    {"tcaron", 0x0165}, {"therefore", 0x2234}, {"theta", 0x03B8}, {"theta1", 0x03D1}, {"thorn", 0x00FE},
    {"three", 0x0033}, {"threeeighths", 0x215C}, {"threequarters", 0x00BE}, {"tilde", 0x02DC},
    {"tildecomb", 0x0303}, {"tonos", 0x0384}, {"trademark", 0x2122}, {"triagdn", 0x25BC}, {"triaglf", 0x25C4},
    {"triagrt", 0x25BA}, {"triagup", 0x25B2}, {"two", 0x0032}, {"twodotenleader", 0x2025}, {"twothirds", 0x2154},
    {"u", 0x0075}, {"uacute", 0x00FA}, {"ubreve", 0x016D}, {"ucircumflex", 0x00FB}, {"udieresis", 0x00FC},
    {"ugrave", 0x00F9}, {"uhorn", 0x01B0}, {"uhungarumlaut", 0x0171}, {"umacron", 0x016B}, {"underscore", 0x005F},
    {"underscoredbl", 0x2017}, {"union", 0x222A}, {"universal", 0x2200}, {"uogonek", 0x0173}, {"upblock", 0x2580},
    {"upsilon", 0x03C5}, {"upsilondieresis", 0x03CB}, {"upsilondieresistonos", 0x03B0}, {"upsilontonos", 0x03CD},
    {"uring", 0x016F}, {"utilde", 0x0169}, {"v", 0x0076}, {"w", 0x0077}, {"wacute", 0x1E83},
    {"wcircumflex", 0x0175}, {"wdieresis", 0x1E85}, {"weierstrass", 0x2118}, {"wgrave", 0x1E81}, {"x", 0x0078},
    {"xi", 0x03BE}, {"y", 0x0079}, {"yacute", 0x00FD}, {"ycircumflex", 0x0177}, {"ydieresis", 0x00FF},
    {"yen", 0x00A5}, {"ygrave", 0x1EF3}, {"z", 0x007A}, {"zacute", 0x017A}, {"zcaron", 0x017E},
    {"zdotaccent", 0x017C}, {"zero", 0x0030}, {"zeta", 0x03B6},
};
// clang-format on

bool is_hex(std::string_view digits) {
    // Compares with the ASCII ranges directly, so the locale plays no part and a char with a
    // negative value simply fails. Both cases pass, which lets "uni00e9" mean the same as
    // "uni00E9"; a sign, a space or the x of a "0x" prefix does not. For an empty view the answer
    // is true, as all_of has nothing to refuse, so the caller has to test for emptiness itself.
    return std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// A character written in hexadecimal, outside the surrogates.
std::optional<char32_t> code_point(std::string_view digits) {
    // The emptiness test is needed beside is_hex, which accepts an empty view. The hex test is
    // what sorts real code point names from ordinary words with the same start and length: "upper"
    // arrives here as "pper" and ends as none, because 'p' is not a digit.
    if (digits.empty() || !is_hex(digits)) return std::nullopt;
    // Wide enough for what the callers pass: four digits after "uni", four to six after "u", so at
    // most 0xFFFFFF, while unsigned long has at least 32 bits. The starting zero is no answer in
    // itself; from_chars leaves the variable as it was when it fails, so the value counts only
    // after the error test below.
    unsigned long value = 0;
    // from_chars works on a pair of pointers and needs no terminating zero, which matters because
    // the digits are a view into a longer name. Base 16 is given explicitly, as no prefix is
    // recognised: "00E9" gives 233, with the leading zeros counting for nothing.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Two separate conditions: an error code, which would come from a number too large for the
    // variable, and an end pointer short of the last digit, which would mean that only part of the
    // text was read. With the lengths passed today and the hex test above neither arises, but a
    // new caller handing over a longer run of digits depends on the first.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Six digits can spell numbers past the last code point, so "u10FFFF" passes and "u110000"
    // does not. The range from D800 to DFFF holds the halves of UTF-16 pairs, which are not
    // characters on their own and cannot be encoded as valid UTF-8: "uniD7FF" and "uniE000" pass,
    // "uniD800" and "uniDFFF" give none.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    // The range test above makes this narrowing lose nothing. Zero is a possible result, from
    // "uni0000", so a caller has to ask whether the optional holds a value and not whether the
    // character differs from zero.
    return static_cast<char32_t>(value);
}

}  // namespace

// The steps depend on their order: the suffix goes first because the later tests look at the whole
// remaining name and its length, and the table comes before the code point forms because those
// return at once, found or not. "ubreve" has the start and the length of a "u" name; tried as
// digits first, it would be refused and its row never reached.
std::optional<char32_t> named_glyph_character(std::string_view name) {
    // Cuts at the first period, so "one.alt.x" becomes "one". This also lets the exact lengths
    // below work for names with a suffix: "uni0041.sc" shrinks from ten characters to the seven
    // they ask for. Only the local view gets shorter; the caller's text is not touched or copied.
    if (const auto period = name.find('.'); period != std::string_view::npos) name = name.substr(0, period);
    // A name that starts with its period, such as ".notdef", is empty by now and stands for no
    // character. An underscore joins the parts of a ligature, as in "f_i", which would need more
    // than one character. Since the suffix is already gone, an underscore inside it does no harm:
    // "a.b_c" is still "a".
    if (name.empty() || name.find('_') != std::string_view::npos) return std::nullopt;
    // Finds the first row whose name is not less than the wanted one, in a number of steps that
    // grows with the logarithm of the table's size. The comparison takes the row on the left and
    // the name on the right, the order lower_bound calls it in, and must agree with the order the
    // rows are written in.
    const auto* found =
        std::lower_bound(std::begin(kNamedGlyphs), std::end(kNamedGlyphs), name,
                         [](const NamedGlyph& glyph, std::string_view wanted) { return glyph.name < wanted; });
    // The search gives a position, not a match, so both tests are needed. "Ab" lands on "Abreve",
    // the next row in order, and must not take its character. A name past the last row, such as
    // "zz", lands on the end, which cannot be read, hence the end test comes first.
    if (found != std::end(kNamedGlyphs) && found->name == name) return found->character;
    // Seven is "uni" and exactly four digits: "uni0041" gives 0x0041. A longer run such as
    // "uni00410042", which spells two characters, fails this length and the next one and ends as
    // none. An ordinary word of this shape, like "uniform", is refused inside code_point, as
    // "form" is not hexadecimal.
    if (name.size() == 7 && begins_with(name, "uni")) return code_point(name.substr(3));
    // One letter and four to six digits: "u0041" gives 0x0041 and "u1F600" gives 0x1F600, beyond
    // what the four digits of the "uni" form can reach. "u41" is too short and "u0000041" too
    // long, and both are left without a character even though their digits would make a valid
    // number.
    if (name.size() >= 5 && name.size() <= 7 && begins_with(name, "u")) return code_point(name.substr(1));
    // Names that merely number a glyph, such as "g12", end here. The number says nothing about the
    // character, so the caller is told that there is none and gets no guess.
    return std::nullopt;
}

}  // namespace brivo::pdf_engine
