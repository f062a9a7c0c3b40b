/*
 * Checks how text is cut into words and trimmed at the end, with white space taken in the Unicode
 * sense, on empty and all-blank input too.
 */
#include "organizer/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::organizer {
namespace {

// Runs of white space count as one break and blank edges give no empty words.
TEST(SplitWords, SplitsAtEveryUnicodeWhiteSpace) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(split_words("  a\tb\u00A0c\u3000d\u2028e\u0085f  "), (Words{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(split_words(""), Words{});
    EXPECT_EQ(split_words(" \n\t\u202F\u205F "), Words{});
    // Zero-width space and no-break-like marks that are not White_Space stay inside words.
    EXPECT_EQ(split_words("a\u200Bb c\u2060d"), (Words{"a\u200Bb", "c\u2060d"}));
    EXPECT_EQ(split_words("città  perché"), (Words{"città", "perché"}));
}

// Each result's end is the start of the next search. After the last word it equals the text's
// size, and searching from there finds nothing.
TEST(NextWord, WalksOneWordAtATime) {
    const std::string text = " uno\u00A0due  tre";
    auto first = next_word(text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->word, "uno");
    auto second = next_word(text, first->end);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->word, "due");
    auto third = next_word(text, second->end);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->word, "tre");
    EXPECT_EQ(third->end, text.size());
    EXPECT_FALSE(next_word(text, third->end));
    EXPECT_FALSE(next_word("   ", 0));
}

// Leading blanks stay, and a zero-width space stops the trimming because it isn't white space.
TEST(TrimEndWhitespace, RemovesOnlyTrailingWhiteSpace) {
    EXPECT_EQ(trim_end_whitespace("  abc \u00A0\n\u3000"), "  abc");
    EXPECT_EQ(trim_end_whitespace("abc\u200B"), "abc\u200B");
    EXPECT_EQ(trim_end_whitespace(" \t "), "");
    EXPECT_EQ(trim_end_whitespace(""), "");
}

}  // namespace
}  // namespace brivo::organizer
