#include "common/text.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivo {
namespace {

constexpr TextPair kReading{"Leggo {}…", "Reading {}…"};

class UiLanguageTest : public ::testing::Test {
protected:
    void TearDown() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(UiLanguageTest, ProcessLanguageChoosesTheTextOfEveryPair) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(fill(kReading, "fattura.pdf"), "Reading fattura.pdf…");
    EXPECT_EQ(TextPair({"Ciao", "Hello"}).str(), "Hello");
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(fill(kReading, "fattura.pdf"), "Leggo fattura.pdf…");
    EXPECT_EQ(fill_in(UiLanguage::English, kReading, 3), "Reading 3…");
}

TEST_F(UiLanguageTest, ThreadOverrideStaysOnItsThreadAndNests) {
    set_ui_language(UiLanguage::Italian);
    UiLanguage seen_elsewhere = UiLanguage::English;
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(ui_language(), UiLanguage::English);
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

}  // namespace
}  // namespace brivo
