/*
 * Checks the text rules behind file and folder names: cleaning typed or read text, building
 * comparison keys, splitting and cleaning extensions, numbering a taken name and shortening one
 * for display. Most tests run a table of inputs and expected results through one function. The
 * rules build on each other: cleaning keeps a name inside a byte budget, and numbering relies on
 * the room that budget leaves and compares names by key, not by spelling. The fallback names
 * depend on a process-wide folder language, so tests that set it also put it back.
 */
#include "organizer/names.h"

#include "organizer/folder_language.h"
#include "organizer/naming_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace brivo::organizer {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct SanitizeCase {
    std::string text;
    std::size_t limit;
    std::string expected;
};

TEST(SanitizeFileName, CleansTextIntoASafeName) {
    // Limits count characters, not bytes: five emoji at limit 3 leave three. The guard underscore
    // counts too, so "CON" at 3 becomes "_CO". Trimming also follows the cut: "abcd. efgh" at 6 is
    // "abcd. ", then "abcd". The explicit length 8 keeps the zero byte inside the string, which a
    // plain literal would end at.
    const SanitizeCase cases[] = {
        {"  Fattura: Acme?  2024 .pdf ", 100, "Fattura Acme 2024 .pdf"},
        {"..nascosto..", 100, "nascosto"},
        {"?. .? .", 100, ""},
        {"", 100, ""},
        {"CON.txt", 100, "_CON.txt"},
        {"con .txt", 100, "_con .txt"},
        {"com1", 100, "_com1"},
        {"LPT²", 100, "_LPT²"},
        {"nul", 100, "_nul"},
        {"COM10.pdf", 100, "COM10.pdf"},
        {"COM.pdf", 100, "COM.pdf"},
        {"CONSOLE.pdf", 100, "CONSOLE.pdf"},
        {"CON", 3, "_CO"},
        {repeat("a", 99) + ".bcdef", 100, repeat("a", 99)},
        {"e\u0301", 100, "\u00e9"},
        {"par\u200Bola", 100, "par ola"},
        {"a\t\n\u00A0\u3000b", 100, "a b"},
        {"a/b\\c<d>e|f*g\"h", 100, "a b c d e f g h"},
        {std::string("nul\0byte", 8), 100, "nul byte"},
        {"abc\u202Etxt.exe", 100, "abc txt.exe"},
        {"\uFEFFfile\u2066x\u2069", 100, "file x"},
        {"ctrl\u0085\u009Fchars\u007F", 100, "ctrl chars"},
        {"Ricevuta 🎉.pdf", 100, "Ricevuta 🎉.pdf"},
        {"🎉🎉🎉🎉🎉", 3, "🎉🎉🎉"},
        {"àèìòù", 3, "àèì"},
        {"abc . . .", 100, "abc"},
        {"abcd. efgh", 6, "abcd"},
        {"anything", 0, ""},
    };
    for (const SanitizeCase& c : cases) {
        EXPECT_EQ(sanitize_file_name(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(SanitizeFileName, EmptyResultFallsBackToTheFolderLanguageStem) {
    {
        // The scope holds for its block only, so the second block starts without Italian left in
        // force by the first.
        ScopedFolderLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(sanitize_file_name_or_default("? . ?", 100), "Documento");
        EXPECT_EQ(sanitize_file_name_or_default("Bollette", 100), "Bollette");
    }
    {
        ScopedFolderLanguage english(UiLanguage::English);
        EXPECT_EQ(sanitize_file_name_or_default("???", 100), "Document");
    }
}

TEST(SanitizeFileName, FollowsTheProcessWideFolderLanguage) {
    // The setting outlives the test, so the value found here is put back at the end. The checks
    // use EXPECT, which does not return on failure, so the last line is still reached.
    const UiLanguage before = folder_language();
    set_folder_language(UiLanguage::English);
    EXPECT_EQ(sanitize_file_name_or_default("", 60), "Document");
    set_folder_language(UiLanguage::Italian);
    EXPECT_EQ(sanitize_file_name_or_default("", 60), "Documento");
    set_folder_language(before);
}

TEST(SanitizeFileName, NeverLeavesAForbiddenCharacter) {
    std::string all;
    for (char32_t c : {U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*'}) {
        // The cast from char32_t loses nothing because all nine characters are ASCII.
        all += static_cast<char>(c);
        all += "x";
    }
    const std::string clean = sanitize_file_name(all, 100);
    EXPECT_EQ(clean.find_first_of("<>:\"/\\|?*"), std::string::npos) << clean;
    // The leading "<" turns into a blank that is trimmed, and each later mark becomes one blank
    // between two letters.
    EXPECT_EQ(clean, "x x x x x x x x x");
}

TEST(ForbiddenNameChar, CoversControlsSeparatorsAndInvisibleMarks) {
    // The marks sit on the edges of their ranges: U+200F, U+202A and U+202E, U+2066 and U+2069 are
    // the last or first forbidden ones.
    for (char32_t c : {U'\u0000', U'\u001F', U'\u007F', U'\u009F', U'<', U'>', U':', U'"', U'/', U'\\', U'|',
                       U'?', U'*', U'\u200B', U'\u200F', U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\uFEFF'}) {
        EXPECT_TRUE(is_forbidden_name_char(c)) << static_cast<unsigned>(c);
    }
    // Neighbours just outside those ranges, such as U+2010, U+2029, U+202F, U+2065 and U+206A,
    // must stay allowed, or a range has grown by one.
    for (char32_t c : {U' ', U'.', U'a', U'\u00A0', U'\u00A1', U'\u2010', U'\u2029', U'\u202F', U'\u2065',
                       U'\u206A', U'\U0001F389'}) {
        EXPECT_FALSE(is_forbidden_name_char(c)) << static_cast<unsigned>(c);
    }
}

TEST(ReservedDeviceName, MatchesAfterFullUpperCasing) {
    // The superscripts ¹, ² and ³ count as device digits, and 0 counts as well as 9.
    for (const char* stem : {"CON", "con", "Prn", "aux", "NUL", "CONIN$", "conout$", "COM0", "com9", "LPT1",
                             "lpt³", "COM¹", "com²"}) {
        EXPECT_TRUE(is_reserved_device_name(stem)) << stem;
    }
    // The match is on the whole stem: "CON " with its blank is not reserved here, though
    // sanitize_file_name still guards "con .txt".
    for (const char* stem : {"COM", "LPT", "COM10", "COM⁴", "COMa", "CON ", "CONS", "", "CONIN"}) {
        EXPECT_FALSE(is_reserved_device_name(stem)) << stem;
    }
}

TEST(NameKey, ComposesThenLowerCasesWithFullMappings) {
    EXPECT_EQ(name_key("Caffe\u0301.PDF"), "caff\u00e9.pdf");
    EXPECT_EQ(name_key("CAFFÉ.pdf"), name_key("caffe\u0301.pdf"));
    // Full mapping: capital I with dot above lower-cases to "i" plus a combining dot.
    EXPECT_EQ(name_key("İ"), "i\u0307");
    // The combining dot stays in the key, so these two names do not collide and neither would be
    // numbered because of the other.
    EXPECT_NE(name_key("İmu.pdf"), name_key("imu.pdf"));
    // The capital sharp s maps to "ß", not to "ss".
    EXPECT_EQ(name_key("STRAẞE"), "straße");
    EXPECT_EQ(nfc_string("e\u0301"), "\u00e9");
}

TEST(SplitExtension, TakesTheTextAfterTheLastInnerDot) {
    struct Case {
        const char* name;
        const char* stem;
        std::optional<std::string> extension;
    };
    // A dot in first or last place splits nothing: the whole name is the stem, and the extension
    // is nullopt rather than an empty string.
    const Case cases[] = {
        {"a.pdf", "a", "pdf"},       {"a.tar.gz", "a.tar", "gz"}, {".bashrc", ".bashrc", std::nullopt},
        {"report.", "report.", std::nullopt}, {"noext", "noext", std::nullopt}, {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const NameParts parts = split_extension(c.name);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(CleanExtension, KeepsLettersAndDigitsInLowerCase) {
    // Other characters are dropped rather than replaced, so "tar.gz" joins into "targz". The
    // result stops at 16 characters: the 20 letters from a to t end at p. A decomposed accent is
    // composed first, so it survives as part of its letter.
    const std::pair<std::string, std::string> cases[] = {
        {"PDF", "pdf"},
        {"tar.gz", "targz"},
        {"Jpeg ", "jpeg"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"p-d f", "pdf"},
        {"MP3", "mp3"},
        {"JPÉG", "jpég"},
        {"e\u0301x", "\u00e9x"},
        {"..", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(clean_extension(text), expected) << text;
    }
}

TEST(UniqueName, AddsTheFirstFreeNumberBeforeTheExtension) {
    struct Case {
        const char* name;
        TakenNames taken;
        const char* expected;
    };
    // The taken set holds keys, so its entries must be made with name_key or already be composed
    // and lower case. Numbers start at 2 and skip taken ones: with "a.tar.gz" and "a.tar_2.gz"
    // taken, the next is "a.tar_3.gz". Names without an extension get the number at the very end.
    const Case cases[] = {
        {"bolletta.pdf", {name_key("Bolletta.PDF")}, "bolletta_2.pdf"},
        {".bashrc", {".bashrc"}, ".bashrc_2"},
        {"report.", {"report."}, "report._2"},
        {"a.tar.gz", {"a.tar.gz", "a.tar_2.gz"}, "a.tar_3.gz"},
        {"free.pdf", {"other.pdf"}, "free.pdf"},
        {"caff\u00e9.pdf", {name_key("Caffe\u0301.pdf")}, "caff\u00e9_2.pdf"},
        {"x", {"x", "x_2", "x_3"}, "x_4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unique_name(c.name, c.taken), c.expected) << c.name;
    }
}

TEST(UniqueName, LeavesTheTakenSetAlone) {
    const TakenNames taken{"a.pdf"};
    EXPECT_EQ(unique_name("A.pdf", taken), "A_2.pdf");
    // The new name is not recorded, so a caller that names several files must insert each key
    // itself before asking again.
    EXPECT_EQ(taken, TakenNames{"a.pdf"});
}

struct ShortenCase {
    std::string name;
    std::size_t limit;
    std::string expected;
};

TEST(ShortenFileName, KeepsTheEndReadable) {
    // The kept end is the last four characters of the stem plus the extension, but no more than
    // half the limit. For the first case, 24 less the ellipsis and "tivo.pdf" leaves 15 for the
    // head; its fifteenth character is a blank and is dropped, so the result has 23. At limit 20
    // the long extension is itself cut to its last 10. A dot before a slash does not start an
    // extension.
    const ShortenCase cases[] = {
        {"Estratto conto gennaio 2024 definitivo.pdf", 24, "Estratto conto…tivo.pdf"},
        {"Estratto conto gennaio 2024 definitivo", 24, "Estratto conto genn…tivo"},
        {"Estratto conto gennaio 2024 definitivo.", 24, "Estratto conto gen…tivo."},
        {"abc", 2, "…c"},
        {"abc", 3, "abc"},
        {"exactly10!", 10, "exactly10!"},
        {"a very long name.averyverylongextension", 20, "a very lo…gextension"},
        {"cartella.d/documento lungo senza estensione", 20, "cartella.d/docu…ione"},
        {"àèìòùàèìòùàèìòù.pdf", 12, "àèìòù…òù.pdf"},
    };
    for (const ShortenCase& c : cases) {
        EXPECT_EQ(shorten_file_name(c.name, c.limit), c.expected) << c.name << " / " << c.limit;
    }
}

// Linux takes 255 bytes per name: cleaned names stay within a budget that leaves
// room for "_n" and for the copy's hidden temporary form.
TEST(NameBytes, LongMultiByteNamesAreCutAtACharacterBoundary) {
    struct Case {
        std::string piece;
        int count;
        std::size_t limit;
        std::size_t expected_chars;
    };
    // Two limits apply, characters and bytes, and the tighter one wins. The results fix the byte
    // budget at 237: 79 three-byte characters fill it exactly, while two-byte letters stop at 118,
    // or 236 bytes, because half a letter cannot be kept.
    const Case cases[] = {
        {"\u00e9", 100, STEM_LIMIT, 100},          // 200 bytes: fits
        {"\u00e9", 200, COPY_NAME_LIMIT, 118},     // 400 bytes -> 236
        {"\u6587", 100, STEM_LIMIT, 79},           // 300 bytes -> 237
        {"\U0001F389", 100, STEM_LIMIT, 59},       // 400 bytes -> 236
        {"a", 200, COPY_NAME_LIMIT, 200},          // ASCII never needs it
    };
    for (const Case& c : cases) {
        const std::string name = sanitize_file_name(repeat(c.piece, c.count), c.limit);
        EXPECT_LE(name.size(), CLEAN_NAME_MAX_BYTES);
        EXPECT_EQ(name, repeat(c.piece, static_cast<int>(c.expected_chars))) << c.piece;
    }
    // Raising any one of these constants must keep this sum within the file system's limit, or a
    // cleaned name could fail only once it is numbered or copied.
    EXPECT_LE(CLEAN_NAME_MAX_BYTES + UNIQUE_SUFFIX_RESERVE_BYTES + COPY_TEMP_EXTRA_BYTES, NAME_MAX_BYTES);
}

TEST(NameBytes, ACutNeverEndsOnADotOrBlank) {
    // 118 two-byte letters fill 236 bytes; the cut lands right after ". ".
    const std::string text = repeat("\u00e9", 117) + ". " + repeat("\u00e9", 100);
    // 117 letters take 234 bytes and ". " makes 236, so the next letter does not fit. The dot and
    // blank become the end only through the cut, which is why trimming must come after it.
    const std::string name = sanitize_file_name(text, COPY_NAME_LIMIT);
    EXPECT_EQ(name, repeat("\u00e9", 117));
}

TEST(NameBytes, UniqueNameShortensAStemThatWouldOverflow) {
    const std::string stem = repeat("\u00e9", 120);  // 240 bytes
    const std::string name = stem + ".pdf";           // 244 bytes: an existing name
    const std::string unique = unique_name(name, {name_key(name)});
    EXPECT_LE(unique.size(), UNIQUE_NAME_MAX_BYTES);
    // Adding "_2" to 244 bytes would give 246, too many. One whole letter goes, and 238 + 2 + 4 is
    // 244 again.
    EXPECT_EQ(unique, repeat("\u00e9", 119) + "_2.pdf");
    // A name whose extension alone overflows is numbered as a whole.
    const std::string long_extension = "a." + repeat("b", 250);
    const std::string numbered = unique_name(long_extension, {name_key(long_extension)});
    EXPECT_LE(numbered.size(), UNIQUE_NAME_MAX_BYTES);
    EXPECT_TRUE(numbered.ends_with("b_2")) << numbered;
}

TEST(NameBytes, CleanedNamesStayUniqueWithinTheBudget) {
    // The extension is added after cleaning, so the name starts at 237 + 4 = 241 bytes, already
    // past the cleaning budget.
    const std::string name = sanitize_file_name(repeat("\u6587", 100), STEM_LIMIT) + ".pdf";
    TakenNames taken{name_key(name)};
    std::string last;
    // Each result joins the taken set, so twelve rounds give _2 to _13 and also cover the step to
    // a two-digit number, which needs one more byte.
    for (int i = 0; i < 12; ++i) {
        last = unique_name(name, taken);
        taken.insert(name_key(last));
        EXPECT_LE(last.size() + COPY_TEMP_EXTRA_BYTES, NAME_MAX_BYTES) << last;
    }
    EXPECT_TRUE(last.ends_with("_13.pdf")) << last;
}

// The preview page predicts the folder name from the same table, so the page's
// warning and the folder the program makes cannot drift apart.
TEST(FolderNameFromTypedText, MatchesTheSharedTable) {
    // Without the variable the table is looked for under the current directory, so the test then
    // has to run from the source root.
    const char* source = std::getenv("BRIVO_SOURCE_DIR");
    const std::filesystem::path file =
        std::filesystem::path(source != nullptr ? source : ".") / "tests" / "fixtures" / "folder_names.json";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const nlohmann::json table = nlohmann::json::parse(in);
    // A table that lost its rows would otherwise pass, since the loop below would check little or
    // nothing.
    ASSERT_GE(table.at("cases").size(), 10U);
    for (const auto& row : table.at("cases")) {
        const std::string language = row.at("language");
        // Any language other than "en" counts as Italian. The scope must be in force before the
        // fallback below is asked for, as that name depends on it.
        ScopedFolderLanguage scoped(language == "en" ? UiLanguage::English : UiLanguage::Italian);
        std::string made = sanitize_file_name(row.at("text").get<std::string>(), FOLDER_NAME_LIMIT);
        // Text that cleans to nothing takes the folder fallback, not the "Documento" stem used for
        // files.
        if (made.empty()) made = default_folder_name();
        EXPECT_EQ(made, row.at("expected").get<std::string>()) << row.at("what").get<std::string>();
    }
}

}  // namespace
}  // namespace brivo::organizer
