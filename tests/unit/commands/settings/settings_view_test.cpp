// The settings page's view: the exact JSON of the default view in a fixed
// environment, and the view's rules (persona substitution, clamped search
// limits, text-recognition languages, portable mode, paths that are not UTF-8).
#include "commands/settings/settings_view.h"

#include "support/decimal_comma_locale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Everything the view takes from the environment is fixed here, so the results don't depend on the
// machine. Tests change single facts on their own copy.
ViewFacts fixed_facts() {
    ViewFacts facts;
    facts.default_destination = fs::path("/home/anna/Scrivania/Riordinati");
    facts.downloads_dir = fs::path("/home/anna/Downloads");
    facts.data_dir = fs::path("/home/anna/.local/share/brivo");
    facts.version = "0.1.0";
    facts.db_available = true;
    facts.ocr_supported = {UiLanguage::Italian, UiLanguage::English};
    facts.autostart = autostart::AutostartStatus{true, false, std::nullopt};
    facts.system_language = UiLanguage::Italian;
    facts.ui_language = UiLanguage::Italian;
    return facts;
}

TEST(SettingsView, DefaultViewJson) {
    // Already quoted and escaped as JSON, because it is pasted as it is in both places marked {0}.
    const std::string persona = json(std::string(settings::DEFAULT_PERSONA_IT)).dump();
    // Doubled braces are how fmt writes a single one. The comparison is on text, not on parsed
    // JSON, so it also fixes the order of the keys and the way numbers are written.
    const std::string expected = fmt::format(
        R"({{"values":{{"destination_root":null,"destinations":{{}},"move_files":false,)"
        R"("watch":{{"enabled":false,"folder":null,"extensions":["pdf"]}},)"
        R"("reminders":{{"from_time":"08:30","morning_brief":true}},)"
        R"("pet":{{"sleep_idle_minutes":5,"night_start":"23:00","night_end":"07:00","tricks":true,"climb_windows":true,)"
        R"("hide_edges":true,"seasonal":true,"size":"normale","activity":"normale"}},"dnd":false,"personality":{0},)"
        R"("search":{{"roots":[],"read_contents":true}},"focus":{{"minutes":25,"break_minutes":5}},)"
        R"("sound":{{"enabled":false,"volume":0.5}},"ocr_enabled":true,"allow_low_ram":false,)"
        R"("pause":{{"enabled":false,"minutes":50}},"shortcut":{{"enabled":true,"keys":"Ctrl+Alt+F"}},"language":"auto"}},)"
        R"("portable":false,"can_pick_folder":true,"default_destination":"/home/anna/Scrivania/Riordinati",)"
        R"("downloads_dir":"/home/anna/Downloads","data_dir":"/home/anna/.local/share/brivo","version":"0.1.0",)"
        R"("db_available":true,"default_personality":{0},)"
        R"("search_limits":{{"max_depth":8,"max_files":20000,"max_seconds":15,"max_results":30,"content_max_files":40,"content_max_mb":20}},)"
        R"("ocr":{{"available":true,"languages":["it","en"],"missing":[]}},)"
        R"("autostart":{{"available":true,"enabled":false,"blocked":null}},"shortcut_error":null,"system_language":"it"}})",
        persona);
    EXPECT_EQ(serialize_settings_view(build_settings_view(settings::default_config(), fixed_facts())), expected);
}

TEST(SettingsView, PersonaShownAsTheDefaultOfTheInterfaceLanguage) {
    struct Case {
        std::string stored;
        UiLanguage ui;
        std::string shown;
    };
    // The Italian default with its last byte replaced by "!". Being almost the default must not
    // count as being the default.
    const std::string one_off = std::string(settings::DEFAULT_PERSONA_IT.substr(0, settings::DEFAULT_PERSONA_IT.size() - 1)) + "!";
    // Blanks and either language's default show the default of the interface language. Any other
    // text is shown untouched, outer spaces included.
    const Case cases[] = {
        {"   ", UiLanguage::English, std::string(settings::DEFAULT_PERSONA_EN)},
        {std::string(settings::DEFAULT_PERSONA_IT), UiLanguage::English, std::string(settings::DEFAULT_PERSONA_EN)},
        {std::string(settings::DEFAULT_PERSONA_EN), UiLanguage::Italian, std::string(settings::DEFAULT_PERSONA_IT)},
        {one_off, UiLanguage::English, one_off},
        {"  Parla poco. ", UiLanguage::Italian, "  Parla poco. "},
    };
    for (const auto& c : cases) {
        settings::Config config = settings::default_config();
        config.chat.personality = c.stored;
        ViewFacts facts = fixed_facts();
        facts.ui_language = c.ui;
        const SettingsView view = build_settings_view(config, facts);
        EXPECT_EQ(view.values.personality, c.shown) << c.stored;
        EXPECT_EQ(view.default_personality, c.ui == UiLanguage::English ? settings::DEFAULT_PERSONA_EN : settings::DEFAULT_PERSONA_IT);
    }
}

TEST(SettingsView, SearchLimitsAreClamped) {
    settings::SearchConfig search;
    search.max_depth = 0;
    search.max_files = 50;
    search.max_seconds = 0;
    search.max_results = 0;
    search.content_max_files = 9000;
    search.content_max_bytes = 0;
    // In order: 0 is raised to 1, 50 to 100, 0 to 2 and 0 to 1, 9000 is lowered to 500, and a size
    // of 0 bytes shows as 1 MB.
    EXPECT_EQ(search_limits_of(search), (SearchLimits{1, 100, 2, 1, 500, 1}));
    search.content_max_bytes = 300 * 1048576ull;
    // 300 MB is cut to the upper limit of 200.
    EXPECT_EQ(search_limits_of(search).content_max_mb, 200u);
    search.content_max_bytes = 20971520;
    // 20971520 is 20 times 1048576, so a size within the limits is only converted.
    EXPECT_EQ(search_limits_of(search).content_max_mb, 20u);
}

TEST(SettingsView, TextRecognitionLanguages) {
    const std::vector<UiLanguage> english_only{UiLanguage::English};
    // An empty list of languages sets no restriction: Italian and English are both wanted, and
    // Italian is missing. Its name is written in the interface language, hence "italiano" here and
    // "Italian" below.
    EXPECT_EQ(ocr_status({}, english_only, UiLanguage::Italian),
              (OcrStatus{true, {UiLanguage::English}, {"italiano"}}));
    EXPECT_EQ(ocr_status({}, english_only, UiLanguage::English), (OcrStatus{true, {UiLanguage::English}, {"Italian"}}));
    // French is neither Italian nor English, so nothing is listed as usable or missing, yet
    // recognition still counts as available because a language is supported.
    EXPECT_EQ(ocr_status({"fr"}, english_only, UiLanguage::Italian), (OcrStatus{true, {}, {}}));
    // The region after "_" or "-" is ignored and the second English is dropped. With no supported
    // language recognition is unavailable and both are missing.
    EXPECT_EQ(ocr_status({"en_GB", "it-IT", "en"}, {}, UiLanguage::English),
              (OcrStatus{false, {}, {"English", "Italian"}}));
}

TEST(SettingsView, PortableModeAndMissingFolders) {
    ViewFacts facts = fixed_facts();
    facts.portable = true;
    facts.downloads_dir.reset();
    facts.default_destination = fs::path("/media/anna/USB/Brivo/Riordinati");
    const SettingsView view = build_settings_view(settings::default_config(), facts);
    EXPECT_TRUE(view.portable);
    // `can_pick_folder` is not among the facts: it follows from portable mode.
    EXPECT_FALSE(view.can_pick_folder);
    EXPECT_EQ(view.downloads_dir, std::nullopt);
    const json parsed = json::parse(serialize_settings_view(view));
    EXPECT_EQ(parsed["downloads_dir"], nullptr);
    EXPECT_EQ(parsed["default_destination"], "/media/anna/USB/Brivo/Riordinati");
}

TEST(SettingsView, PathsThatAreNotUtf8ShowReplacementCharacters) {
    settings::Config config = settings::default_config();
    // The byte ff never occurs in UTF-8, and the c3 below begins a character that doesn't
    // continue. Each must become one replacement character (ef bf bd), since the JSON library by
    // default throws on such text.
    config.organizer.destination_root = fs::path("/home/anna/Ordine\xff");
    config.search.roots = {fs::path("/dati/\xc3")};
    config.sound.volume = 0.6f;
    const json parsed = json::parse(serialize_settings_view(build_settings_view(config, fixed_facts())));
    EXPECT_EQ(parsed["values"]["destination_root"], "/home/anna/Ordine\xef\xbf\xbd");
    EXPECT_EQ(parsed["values"]["search"]["roots"][0], "/dati/\xef\xbf\xbd");
    // Searches the text because 0.6f widened to double is about 0.60000002. The closing brace in
    // the pattern makes such extra digits fail.
    EXPECT_NE(serialize_settings_view(build_settings_view(config, fixed_facts())).find("\"volume\":0.6}"),
              std::string::npos);
}

// On an Italian desktop the page shows the volume config.json holds, and so saves
// it back with any other change, rather than the 0 of a "0.35" read up to its '.'.
TEST(SettingsView, TheVolumeIsShownWholeUnderADecimalCommaLocale) {
    // Kept in a variable so that the locale lasts for the whole test.
    const brivo::testing::DecimalCommaLocale italian;
    ASSERT_TRUE(italian.active()) << brivo::testing::kNoDecimalCommaLocale;
    // Widened directly, 0.35f is not equal to the double 0.35. The exact comparison below holds
    // only if the shortest decimal form is written, and with a point rather than a comma.
    const std::pair<float, double> cases[] = {{0.5f, 0.5}, {0.35f, 0.35}, {0.6f, 0.6}, {0.05f, 0.05}, {1.0f, 1.0}};
    for (const auto& [volume, shown] : cases) {
        settings::Config config = settings::default_config();
        config.sound.volume = volume;
        const json parsed = json::parse(serialize_settings_view(build_settings_view(config, fixed_facts())));
        EXPECT_EQ(parsed["values"]["sound"]["volume"].get<double>(), shown) << volume;
    }
}

}  // namespace
}  // namespace brivo::commands
