/*
 * Checks how the interface language picks one text of a pair and shapes a size in gigabytes. The
 * language comes from a process-wide value set by set_ui_language, or from a ScopedUiLanguage that
 * overrides it on one thread until its scope ends. Tests that change the process-wide value use a
 * fixture that sets it to Italian again; the size tests need just the scoped override.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivo::inline common {
namespace {

constexpr TextPair kReading{"Leggo {}…", "Reading {}…"};

class UiLanguageTest : public ::testing::Test {
protected:
    // The process-wide language outlives a test, so without this an English setting would reach
    // tests that run later in the same process.
    void TearDown() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(UiLanguageTest, ProcessLanguageChoosesTheTextOfEveryPair) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(fill(kReading, "fattura.pdf"), "Reading fattura.pdf…");
    EXPECT_EQ(TextPair({"Ciao", "Hello"}).str(), "Hello");
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(fill(kReading, "fattura.pdf"), "Leggo fattura.pdf…");
    // The process language is Italian here, so the English text shows that fill_in follows its
    // argument.
    EXPECT_EQ(fill_in(UiLanguage::English, kReading, 3), "Reading 3…");
}

TEST_F(UiLanguageTest, ThreadOverrideStaysOnItsThreadAndNests) {
    set_ui_language(UiLanguage::Italian);
    // Starts as English, the value of the override, so the check for Italian below passes only if
    // the other thread really read the process-wide language.
    UiLanguage seen_elsewhere = UiLanguage::English;
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(ui_language(), UiLanguage::English);
        // The join comes while the override is still active on this thread, and it orders the
        // write to the plain variable before the read below.
        std::thread([&] { seen_elsewhere = ui_language(); }).join();
        {
            ScopedUiLanguage italian(UiLanguage::Italian);
            EXPECT_EQ(ui_language(), UiLanguage::Italian);
        }
        EXPECT_EQ(ui_language(), UiLanguage::English);
        // A change of the process-wide language does not break through an override.
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(ui_language(), UiLanguage::English);
    }
    EXPECT_EQ(seen_elsewhere, UiLanguage::Italian);
    EXPECT_EQ(ui_language(), UiLanguage::Italian);
}

TEST_F(UiLanguageTest, LanguageCodes) {
    EXPECT_EQ(language_code(UiLanguage::Italian), "it");
    EXPECT_EQ(language_code(UiLanguage::English), "en");
}

// Sizes in GB: tenths of 2^30 bytes, halves rounded up, the separator of the language.
struct GigabytesCase {
    std::uint64_t bytes;
    UiLanguage language;
    const char* expected;
};

class FormatGigabytesTest : public ::testing::TestWithParam<GigabytesCase> {};

TEST_P(FormatGigabytesTest, OneDecimalUnlessWhole) {
    ScopedUiLanguage language(GetParam().language);
    EXPECT_EQ(format_gigabytes(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatGigabytesTest,
                         ::testing::Values(GigabytesCase{17179869184, UiLanguage::Italian, "16 GB"},
                                           GigabytesCase{8053063680, UiLanguage::Italian, "7,5 GB"},
                                           GigabytesCase{8053063680, UiLanguage::English, "7.5 GB"},
                                           GigabytesCase{0, UiLanguage::Italian, "0 GB"},
                                           GigabytesCase{1610612736, UiLanguage::Italian, "1,5 GB"},
                                           GigabytesCase{268435456, UiLanguage::English, "0.3 GB"},  // 0.25 up
                                           GigabytesCase{15569256448, UiLanguage::English, "14.5 GB"}));
// Sizes the model notices show.
TEST(FormatGigabytesSizes, TableSizes) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    // This is 460640 bytes short of 2 * 2^30, about 19.996 tenths; they round to 20, and a whole
    // result is shown without a decimal.
    EXPECT_EQ(format_gigabytes(2147023008), "2 GB");  // the first table model
    EXPECT_EQ(format_gigabytes(1288490189), "1,2 GB");
    // Both overrides live in the same scope, so the later one, English, is in force from here to
    // the end of the test.
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(format_gigabytes(1288490189), "1.2 GB");
    EXPECT_EQ(format_gigabytes(5905580032), "5.5 GB");
    EXPECT_EQ(format_gigabytes(4294967296), "4 GB");
}

}  // namespace
}  // namespace brivo::common
