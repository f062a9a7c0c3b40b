#include "common/unicode.h"

#include <gtest/gtest.h>

namespace brivo::inline common::unicode {
namespace {

TEST(Unicode, CanonicalFormsLeaveCompatibilityCharactersAlone) {
    EXPECT_EQ(nfd("è"), "e\u0300");
    EXPECT_EQ(nfc("e\u0300"), "è");
    EXPECT_EQ(nfd("\uFB01"), "\uFB01");  // the ligature "ﬁ" has only a compatibility decomposition
    EXPECT_EQ(nfd("\xFF"), "\uFFFD");    // ill-formed bytes are repaired first
}

TEST(Unicode, FullCaseMappingsInTheRootLocale) {
    EXPECT_EQ(upper_full("ß"), "SS");
    EXPECT_EQ(lower_full("İ"), "i\u0307");  // no Turkish tailoring
    EXPECT_EQ(lower_full("ΟΔΟΣ"), "οδος");  // final sigma
    EXPECT_EQ(upper_full(""), "");
}

TEST(Unicode, LettersAndDigitsAreAlphabeticOrNumeric) {
    for (const char32_t c : {U'a', U'Z', U'7', U'è', U'ß', U'ω', U'½', U'Ⅻ', U'٣', U'漢'}) {
        EXPECT_TRUE(is_letter_or_digit(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U' ', U'\'', U'-', U'\u0301', U'€', U'😀', U'\u00A0'}) {
        EXPECT_FALSE(is_letter_or_digit(c)) << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace brivo::common::unicode
