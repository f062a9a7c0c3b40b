/*
 * Checks how a locale string becomes one of the two interface languages. The table feeds single
 * strings, or none, to ui_language_from_preferred; the last test goes through the process
 * environment instead, so it changes LANGUAGE and puts the earlier state back before it ends.
 */
#include "common/system_language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brivo::inline common {
namespace {

struct LanguageCase {
    std::optional<std::string_view> first;
    UiLanguage expected;
};

class PreferredLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PreferredLanguageTest, PrimaryPartDecides) {
    EXPECT_EQ(ui_language_from_preferred(GetParam().first), GetParam().expected);
}

constexpr auto It = UiLanguage::Italian;
constexpr auto En = UiLanguage::English;

// Letter case, a region after - or _, an encoding suffix and surrounding blanks make no
// difference, but the primary part has to equal "it": "ita" gives English, as do an empty string
// and no value.
INSTANTIATE_TEST_SUITE_P(Cases, PreferredLanguageTest,
                         ::testing::Values(LanguageCase{"it-IT", It}, LanguageCase{"IT", It}, LanguageCase{"it_CH", It},
                                           LanguageCase{"it_IT.UTF-8", It}, LanguageCase{" it@euro ", It},
                                           LanguageCase{"it", It}, LanguageCase{"ita", En},
                                           LanguageCase{"en-GB", En}, LanguageCase{"fr", En},
                                           LanguageCase{"C", En}, LanguageCase{"", En},
                                           LanguageCase{std::nullopt, En}));

// The locale environment is what Linux calls the preferred languages.
TEST(SystemUiLanguage, ReadsTheLocaleEnvironment) {
    const char* saved = std::getenv("LANGUAGE");
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string before = saved ? saved : "";
    ::setenv("LANGUAGE", "it:en", 1);
    EXPECT_EQ(system_ui_language(), It);
    ::setenv("LANGUAGE", "en_US:it", 1);
    EXPECT_EQ(system_ui_language(), En);
    if (saved) {
        ::setenv("LANGUAGE", before.c_str(), 1);
    } else {
        ::unsetenv("LANGUAGE");
    }
}

}  // namespace
}  // namespace brivo::common
