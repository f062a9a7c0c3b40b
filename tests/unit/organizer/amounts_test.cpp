/*
 * Runs the amount formatters over tables of inputs and compares the whole returned text in Italian
 * and in English. A shared helper switches the language around each call, so a table row holds one
 * input and its two spellings. The last test leaves the helper aside and sets the process language
 * itself, then puts it back for the tests that run after it.
 */
#include "organizer/amounts.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace brivo::organizer {
namespace {

// Checks `format(input)` under each interface language.
template <typename Input, typename Format>
void expect_in_both_languages(Format format, Input input, const char* italian, const char* english) {
    {
        // The override ends with its block, so the Italian one is gone before the English one
        // starts.
        ScopedUiLanguage language(UiLanguage::Italian);
        EXPECT_EQ(format(input), italian) << input;
    }
    {
        ScopedUiLanguage language(UiLanguage::English);
        EXPECT_EQ(format(input), english) << input;
    }
}

struct CentsCase {
    int64_t cents;
    const char* italian;
    const char* english;
};

TEST(FormatCents, WritesEuroAmountsInBothLanguages) {
    // The least int64_t has no positive counterpart in its type, so plain negation cannot give its
    // magnitude of 9223372036854775808 cents. The -5 row covers a sign the euro part cannot carry,
    // since -5 / 100 is 0.
    const CentsCase cases[] = {
        {0, "0,00 €", "€0.00"},
        {5, "0,05 €", "€0.05"},
        {100, "1,00 €", "€1.00"},
        {123456789, "1.234.567,89 €", "€1,234,567.89"},
        {-9460, "-94,60 €", "-€94.60"},
        {-5, "-0,05 €", "-€0.05"},
        {100000, "1.000,00 €", "€1,000.00"},
        {99999, "999,99 €", "€999.99"},
        {std::numeric_limits<int64_t>::min(), "-92.233.720.368.547.758,08 €", "-€92,233,720,368,547,758.08"},
        {std::numeric_limits<int64_t>::max(), "92.233.720.368.547.758,07 €", "€92,233,720,368,547,758.07"},
    };
    for (const CentsCase& c : cases) {
        expect_in_both_languages(format_cents, c.cents, c.italian, c.english);
    }
}

struct GroupCase {
    uint64_t n;
    const char* italian;
    const char* english;
};

TEST(GroupThousands, PutsASeparatorBeforeEveryGroupOfThree) {
    const GroupCase cases[] = {
        {0, "0", "0"},
        {7, "7", "7"},
        {999, "999", "999"},
        {1000, "1.000", "1,000"},
        {12345, "12.345", "12,345"},
        {123456, "123.456", "123,456"},
        {1234567, "1.234.567", "1,234,567"},
        {18446744073709551615ULL, "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
    };
    for (const GroupCase& c : cases) {
        expect_in_both_languages(group_thousands, c.n, c.italian, c.english);
    }
}

TEST(FormatCents, FollowsTheProcessLanguageWithoutAnOverride) {
    // EXPECT checks carry on after a failure, so the restoring call at the end is still reached.
    const UiLanguage before = ui_language();
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(format_cents(150), "€1.50");
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(format_cents(150), "1,50 €");
    set_ui_language(before);
}

}  // namespace
}  // namespace brivo::organizer
