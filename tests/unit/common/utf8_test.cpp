// UTF-8 handling: which byte sequences are well-formed, how ill-formed ones are
// repaired, and the white-space and character-count rules built on them.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivo::inline common {
namespace {

using namespace std::string_literals;

TEST(Utf8WellFormed, AcceptsTheBoundariesOfEveryRangeAndRejectsTheRest) {
    struct Row {
        const char* name;
        // A std::string, because one row contains a NUL; its literal has the s suffix, without
        // which the text would end there.
        std::string bytes;
        // Index of the byte where the broken sequence begins, not of the one where it breaks:
        // "ok\xE2\x82" gives 2.
        std::optional<std::size_t> first_invalid;
    };
    // The range of the second byte depends on the lead byte: after E0 it starts at A0, after ED it
    // ends at 9F, after F0 it starts at 90 and after F4 it ends at 8F. Accepted rows sit on these
    // limits; the overlong, surrogate and too-large rows cross them or use a lead byte, such as
    // C0, that is never valid.
    const Row rows[] = {
        {"empty", "", std::nullopt},
        {"ASCII with NUL and DEL", "a\0\x7F"s, std::nullopt},
        {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", std::nullopt},
        {"three bytes around the surrogates", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", std::nullopt},
        {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", std::nullopt},
        {"stray continuation byte", "ab\x80", 2},
        {"overlong two-byte form", "x\xC0\xAF", 1},
        {"overlong three-byte form", "\xE0\x80\xAF", 0},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"encoded surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte that never starts a sequence", "\xF5\x80\x80\x80", 0},
        {"sequence cut by the end", "ok\xE2\x82", 2},
        {"sequence cut by ASCII", "\xE2\x82" "A", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8::first_invalid(row.bytes), row.first_invalid);
        EXPECT_EQ(utf8::is_valid(row.bytes), !row.first_invalid.has_value());
    }
    EXPECT_EQ(utf8::sequence_length("\xF0\x9F\x98\x80", 0), 4u);
    EXPECT_EQ(utf8::sequence_length("a\xC3\xA8", 1), 2u);
    // 0 means that no well-formed sequence starts at this position. A loop that moves on by the
    // result has to handle it, or it would stay on the same byte.
    EXPECT_EQ(utf8::sequence_length("\xC3", 0), 0u);
}

// The example of the Unicode Standard (chapter 3, "U+FFFD Substitution of Maximal
// Subparts"): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
TEST(Utf8Repair, EachMaximalIllFormedSubpartBecomesOneReplacementCharacter) {
    // F1 80 80 lacks its fourth byte, E1 80 its third and C2 its second. Each is a good beginning
    // and becomes one replacement character, hence three before b. The 80 after b and the 80 BF
    // after c begin nothing, so they are replaced byte by byte.
    const std::string bytes = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
    const std::u32string expected = U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd";
    EXPECT_EQ(utf8::decode(bytes), expected);
    EXPECT_EQ(utf8::lossy(bytes), utf8::encode(expected));

    // A0 may not follow ED, so the good beginning is just one byte long, and the two continuation
    // bytes left over stand alone: three replacements.
    EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate: byte by byte
    EXPECT_EQ(utf8::lossy("a\xE2\x82"), "a\xEF\xBF\xBD");                              // cut: one for the rest
    const std::string valid = "Caff\xC3\xA8 \xF0\x9F\x98\x80";
    EXPECT_EQ(utf8::lossy(valid), valid);

    // The literal is split because \x98A would be read as a single escape. The length is the 3
    // bytes used up, so decoding goes on at the A.
    const utf8::DecodedChar cut = utf8::decode_at("\xF0\x9F\x98" "A", 0);
    EXPECT_EQ(cut.code_point, utf8::REPLACEMENT_CHARACTER);
    EXPECT_EQ(cut.length, 3u);
    const utf8::DecodedChar emoji = utf8::decode_at("\xF0\x9F\x98\x80", 0);
    EXPECT_EQ(emoji.code_point, U'\U0001F600');
    EXPECT_EQ(emoji.length, 4u);
}

TEST(Utf8Encode, WritesEachLengthAndReadsBack) {
    // After four samples, one for each length, come the edges between the lengths: 7F and 80, 7FF
    // and 800, FFFF and 10000, then 10FFFF as the highest code point.
    const std::u32string text = U"a\u00E8\u20AC\U0001F600\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    const std::string bytes = utf8::encode(text);
    EXPECT_EQ(utf8::encode(U"a\u00E8\u20AC\U0001F600"), "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(utf8::is_valid(bytes));
    EXPECT_EQ(utf8::decode(bytes), text);
    // The 11 characters take 1+2+3+4 bytes for the samples and 1+2+2+3+3+4+4 for the edges, 29 in
    // total.
    EXPECT_EQ(utf8::encoded_length(text), bytes.size());
    std::string appended;
    utf8::append(appended, U'\u00E8');
    EXPECT_EQ(appended, "\xC3\xA8");
}

TEST(Utf8WhiteSpace, TrimsExactlyTheWhiteSpaceProperty) {
    struct Row {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    const Row rows[] = {
        {"nothing to trim", "a b", "a b"},
        {"only blanks", " \t\n\r\v\f", ""},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80x\xE2\x80\xAF\xC2\x85", "x"},
        {"line and paragraph separators", "\xE2\x80\xA8y\xE2\x80\xA9", "y"},
        {"inner line breaks stay", " a\nb ", "a\nb"},
        {"zero-width space is not white space", "\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B"},
        {"ill-formed bytes are kept", " \xFF \xC3", "\xFF \xC3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8::trim(row.text), row.trimmed);
        // The UTF-32 overload is compared on valid rows only: decode turns \xFF into U+FFFD, so
        // encoding the result could not give the original byte back.
        if (utf8::is_valid(row.text)) {
            EXPECT_EQ(utf8::encode(utf8::trim(utf8::decode(row.text))), row.trimmed);
        }
    }
    // The start alone: what follows the text's first character is left as it is.
    EXPECT_EQ(utf8::trim_start("\xC2\xA0 a b \xE3\x80\x80"), "a b \xE3\x80\x80");
    // An ill-formed byte counts as text, so trimming stops in front of it.
    EXPECT_EQ(utf8::trim_start(" \xFF "), "\xFF ");
    EXPECT_TRUE(utf8::is_white_space(U'\u1680'));
    EXPECT_TRUE(utf8::is_white_space(U'\u205F'));
    EXPECT_FALSE(utf8::is_white_space(U'\u180E'));  // Mongolian vowel separator: no longer white space
    // U+FEFF is named a zero width no-break space, yet it does not have the White_Space property.
    EXPECT_FALSE(utf8::is_white_space(U'\uFEFF'));
}

TEST(Utf8Characters, CountAndCutWholeCharacters) {
    // Four characters in 2 + 2 + 4 + 1 = 9 bytes, so a mix-up of bytes and characters would show.
    const std::string accented = "\xC3\xA8\xC3\xA9\xF0\x9F\x98\x80x";  // è é 😀 x
    EXPECT_EQ(utf8::count_chars(accented), 4u);
    EXPECT_EQ(utf8::count_chars(""), 0u);
    EXPECT_EQ(utf8::first_chars(accented, 0), "");
    EXPECT_EQ(utf8::first_chars(accented, 2), "\xC3\xA8\xC3\xA9");
    EXPECT_EQ(utf8::first_chars(accented, 3), "\xC3\xA8\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8::first_chars(accented, 4), accented);
    // A limit beyond the end gives the whole text; it is not an error.
    EXPECT_EQ(utf8::first_chars(accented, 100), accented);
}

}  // namespace
}  // namespace brivo::common
