/*
 * Tables and small checks for the choices made before start-up: whether the demo is requested and
 * in which language, which run mode follows from the context, and how start-up warnings are joined
 * into one text.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::app {
namespace {

struct DemoCase {
    const char* name;
    std::vector<std::string> args;
    // Unset and empty are different inputs, so the variable is optional rather than an empty
    // string.
    std::optional<std::string> env;
    DemoRequest expected;
};

constexpr auto It = UiLanguage::Italian;
constexpr auto En = UiLanguage::English;

class DemoDecisionTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoDecisionTest, Decides) {
    const auto& c = GetParam();
    // A view into the case's own string, which outlives the call.
    std::optional<std::string_view> env;
    if (c.env) env = *c.env;
    EXPECT_EQ(demo_decision(c.args, env), c.expected);
}

// The first argument that is "--demo" or starts with "--demo=" decides, and later ones are
// ignored: "--demo" before "--demo=it" gives no language. An unknown language still starts the
// demo. The variable counts only when no argument matched, so "--demox" with "1" starts it. In
// "\xff" "1" the literal is split because the hex escape would otherwise take in the 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoDecisionTest,
    ::testing::Values(
        DemoCase{"Nothing", {}, std::nullopt, {}},
        DemoCase{"FlagAlone", {"--demo"}, std::nullopt, {true, std::nullopt}},
        DemoCase{"FlagAfterOthers", {"--verbose", "x", "--demo"}, std::nullopt, {true, std::nullopt}},
        DemoCase{"UpperCaseLanguage", {"--demo=EN"}, std::nullopt, {true, En}},
        DemoCase{"UnknownLanguage", {"--demo=fr"}, std::nullopt, {true, std::nullopt}},
        DemoCase{"EmptyLanguage", {"--demo="}, std::nullopt, {true, std::nullopt}},
        DemoCase{"FirstDecides", {"--demo", "--demo=it"}, std::nullopt, {true, std::nullopt}},
        DemoCase{"FirstDecidesLanguage", {"--demo=it", "--demo"}, std::nullopt, {true, It}},
        DemoCase{"CaseSensitiveFlag", {"--DEMO"}, std::nullopt, {}},
        DemoCase{"LongerFlag", {"--demox"}, std::nullopt, {}},
        DemoCase{"ArgumentWinsOverEnv", {"--demo=en"}, "it", {true, En}},
        DemoCase{"EnvTrueTrimmed", {}, " True ", {true, std::nullopt}},
        DemoCase{"EnvOne", {}, "1", {true, std::nullopt}},
        DemoCase{"EnvItalian", {}, "IT", {true, It}},
        DemoCase{"EnvEnglish", {}, "en", {true, En}},
        DemoCase{"EnvYes", {}, "yes", {}},
        DemoCase{"EnvZero", {}, "0", {}},
        DemoCase{"EnvEmpty", {}, "", {}},
        DemoCase{"EnvNotUtf8", {}, std::string("\xff" "1"), {}},
        DemoCase{"IgnoredArgumentThenEnv", {"--demox"}, "1", {true, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// Spaces around the word and its case are ignored, but the word must be exactly "it" or "en":
// longer forms such as "it-IT" give no language.
TEST(ParseUiLanguage, TrimsAndFoldsCaseOnly) {
    EXPECT_EQ(parse_ui_language(" IT "), It);
    EXPECT_EQ(parse_ui_language("en"), En);
    EXPECT_EQ(parse_ui_language("italiano"), std::nullopt);
    EXPECT_EQ(parse_ui_language(""), std::nullopt);
    EXPECT_EQ(parse_ui_language("it-IT"), std::nullopt);
}

// The context is filled step by step, so at the end both folders are set and the demo has to win.
TEST(RunMode, DemoWinsOverPortable) {
    StartupContext context;
    EXPECT_EQ(run_mode_word(run_mode_of(context)), "normale");
    context.portable_root = "/media/stick";
    EXPECT_EQ(run_mode_word(run_mode_of(context)), "portatile");
    context.demo_data_folder = "/media/stick/data/demo/data";
    EXPECT_EQ(run_mode_word(run_mode_of(context)), "demo");
}

// The blank line comes before each warning, the first included, so the result can be appended
// directly to another text. Information records are dropped, and no warnings give an empty string.
TEST(CollectedWarnings, OnlyWarningsEachAfterTwoLineFeeds) {
    const std::vector<StartupRecord> records{{StartupRecord::Level::Info, "cache pulita"},
                                             {StartupRecord::Level::Warn, "istanza unica non garantita (x): y"},
                                             {StartupRecord::Level::Warn, "altro"}};
    EXPECT_EQ(collected_warnings(records), "\n\nistanza unica non garantita (x): y\n\naltro");
    EXPECT_EQ(collected_warnings({}), "");
}

}  // namespace
}  // namespace brivo::app
