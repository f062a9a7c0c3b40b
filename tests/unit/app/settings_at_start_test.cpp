/*
 * Covers how the settings are loaded, completed and saved when the program starts, with real files
 * in a temporary folder. settings_at_start reads or creates config.json and returns the settings
 * with a damaged flag; apply_languages then sets the two process-wide languages and saves a folder
 * language that was still open. The order matters, because the second step works on the settings
 * the first returned. Files from a first start, an older version, a damaged one, one that cannot
 * be written and a demo each take their own path through these steps.
 */
#include "app/settings_at_start.h"

#include "common/fileops.h"
#include "common/log.h"
#include "organizer/folder_language.h"
#include "settings/config_file.h"
#include "settings/model_table.h"

#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;
using testing::LogLines;
using testing::place_model;

constexpr auto It = UiLanguage::Italian;
constexpr auto En = UiLanguage::English;

// A file that does not parse is recorded as a failure, but the test goes on with an empty Config
// instead of reading a missing value.
settings::Config file_config(const fs::path& path) {
    auto parsed = settings::config_from_str(read_all(path));
    EXPECT_TRUE(parsed) << parsed.error().text();
    return parsed.value_or(settings::Config{});
}

class SettingsAtStartTest : public ::testing::Test {
protected:
    // Both languages belong to the whole process and apply_languages changes them, so they are put
    // back for the tests that follow.
    ~SettingsAtStartTest() override {
        set_ui_language(It);
        organizer::set_folder_language(It);
    }
    TempDir temp;
    fs::path config_path() const { return temp / "config.json"; }
    // Starts as a normal run, since no demo facts are passed. A failure is recorded and replaced
    // by empty settings, so callers can go on without checking.
    SettingsAtStart start(UiLanguage system = It) {
        auto result = settings_at_start(temp.path(), std::nullopt, temp / "models", system);
        EXPECT_TRUE(result);
        return result.value_or(SettingsAtStart{});
    }
};

TEST_F(SettingsAtStartTest, FirstStartWritesDefaultsThenTheLanguagesOfThisSystem) {
    for (const UiLanguage system : {It, En}) {
        // Without this the second round would find the file of the first and no longer be a first
        // start.
        fs::remove(config_path());
        auto settings = start(system);
        EXPECT_FALSE(settings.damaged);
        EXPECT_EQ(settings.config, settings::default_config());
        // At this point the file holds plain defaults; the folder language is added only by
        // apply_languages, which writes the file a second time.
        EXPECT_EQ(file_config(config_path()), settings::default_config());
        app::apply_languages(settings.config, config_path(), system);
        const settings::Config written = file_config(config_path());
        EXPECT_EQ(written.organizer.folder_language, system);
        EXPECT_EQ(written.ui.welcome_done, false);
        EXPECT_EQ(ui_language(), system);
        EXPECT_EQ(organizer::folder_language(), system);
    }
}

TEST_F(SettingsAtStartTest, AnOlderFileGetsItalianNamesAndWelcomeDoneAtOnce) {
    // The file lacks both folder_language and welcome_done. An existing file gets Italian folder
    // names even though the system language passed below is English.
    temp.write("config.json", R"({"pet": {"size": "grande"}, "unknown": 1})");
    auto settings = start(En);
    EXPECT_FALSE(settings.damaged);
    EXPECT_EQ(settings.config.organizer.folder_language, It);
    EXPECT_EQ(settings.config.ui.welcome_done, true);
    EXPECT_EQ(settings.config.pet.size, settings::PetSize::Large);
    const settings::Config written = file_config(config_path());
    // The completed settings are on disk before apply_languages has run.
    EXPECT_EQ(written, settings.config);
    // The file is written again from the typed settings, so a key they do not know is lost.
    EXPECT_EQ(read_all(config_path()).find("unknown"), std::string::npos);
}

struct DamagedCase {
    const char* name;
    std::string bytes;
    bool as_folder;
    const char* log_text;
};

class DamagedSettingsTest : public SettingsAtStartTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettingsTest, DefaultsForThisRunAndTheFileKept) {
    const auto& c = GetParam();
    if (c.as_folder) {
        // A folder under the file's name exists but cannot be read as a file, which must count as
        // damaged and not as a first start.
        fs::create_directory(config_path());
    } else {
        temp.write("config.json", c.bytes);
    }
    // Capturing has to begin before start(), which logs the warning while it loads.
    LogLines logged;
    auto settings = start(En);
    EXPECT_TRUE(settings.damaged);
    settings::Config expected = settings::default_config();
    // A damaged file gets the same two values as an older one, so the result is not simply the
    // defaults of a first start.
    expected.organizer.folder_language = It;
    expected.ui.welcome_done = true;
    EXPECT_EQ(settings.config, expected);
    EXPECT_TRUE(logged.has(c.log_text)) << c.log_text;
    if (!c.as_folder) {
        EXPECT_EQ(read_all(config_path()), c.bytes);
    }
    EXPECT_FALSE(fs::exists(temp / "config.json.bak"));
}

// The first case has a stray x after complete JSON, the second a string where a number belongs,
// and the third the byte 0xff, which never occurs in UTF-8. The last lambda turns each name into
// part of the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsTest,
    ::testing::Values(
        DamagedCase{"TrailingCharacter", R"({"ui": {"language": "en"}}x)", false,
                    "brivo_lib::settings config.json non valido ("},
        DamagedCase{"WrongType", R"({"llm": {"ctx_size": "big"}})", false, "uso i default senza sovrascriverlo"},
        DamagedCase{"NotUtf8", std::string("{\"chat\": {\"personality\": \"\xff\"}}"), false,
                    "brivo_lib::settings config.json illeggibile ("},
        DamagedCase{"AFolder", "", true, "config.json illeggibile ("}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file that cannot be written never stops the start: the run keeps the
// settings it has, and each failed write is logged under its own line.
struct UnsavableCase {
    const char* name;
    std::optional<std::string> existing;  // none: a first start
    std::vector<std::string> logged;      // the warnings, in order
};

class UnsavableSettingsTest : public SettingsAtStartTest, public ::testing::WithParamInterface<UnsavableCase> {};

TEST_P(UnsavableSettingsTest, RunsOnWithWarnings) {
    const auto& c = GetParam();
    // Written before the faults begin, so that only the program's own saves fail.
    if (c.existing) temp.write("config.json", *c.existing);
    LogLines logged;
    settings::Config config;
    {
        // Renames fail until the end of this block, so a new file cannot take the place of
        // config.json. The settings are copied out because they are checked after the block.
        fileops::ScopedFaults faults({.fail_rename = true});
        auto settings = start(En);
        EXPECT_FALSE(settings.damaged);
        config = settings.config;
        app::apply_languages(config, config_path(), En);
    }
    std::vector<std::string> warnings;
    for (const auto& line : logged.all()) {
        // Cuts the reason off each warning but keeps the colon: "WARN brivo_lib::settings
        // impossibile scrivere config.json: reason" ends at "config.json:". The "::" does not
        // match, as no space follows it.
        if (line.starts_with("WARN ")) warnings.push_back(line.substr(0, line.find(": ") + 1));
    }
    EXPECT_EQ(warnings, c.logged);
    EXPECT_EQ(ui_language(), En);
    if (c.existing) {
        EXPECT_EQ(read_all(config_path()), *c.existing);
        EXPECT_EQ(config.organizer.folder_language, It);
        EXPECT_EQ(config.ui.welcome_done, true);
    } else {
        EXPECT_FALSE(fs::exists(config_path()));
        EXPECT_EQ(config.organizer.folder_language, En);
        EXPECT_EQ(config.ui.welcome_done, false);
    }
}

// A first start tries two saves, the defaults and then the folder language, and so warns twice.
// The older file already has its folder language from the first step, so apply_languages has
// nothing to save and one warning remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavableSettingsTest,
    ::testing::Values(UnsavableCase{"FirstStart",
                                    std::nullopt,
                                    {"WARN brivo_lib::settings impossibile scrivere config.json:",
                                     "WARN brivo_lib prima config non salvata:"}},
                      UnsavableCase{"OlderFile",
                                    R"({"pet": {"size": "grande"}})",
                                    {"WARN brivo_lib::settings impossibile scrivere config.json:"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsAtStartTest, AutoFollowsTheSystemAndLogsBothLanguages) {
    temp.write("config.json", R"({"ui": {"language": "auto"}, "organizer": {"folder_language": "en"}})");
    auto settings = start(It);
    // Capturing starts after start(), so the line checked below can come only from
    // apply_languages.
    LogLines logged;
    app::apply_languages(settings.config, config_path(), It);
    EXPECT_EQ(ui_language(), It);
    EXPECT_EQ(organizer::folder_language(), En);
    EXPECT_TRUE(logged.has("brivo_lib lingua: interfaccia it, cartelle en"));
}

TEST_F(SettingsAtStartTest, PortableOverrideStaysInMemory) {
    temp.write("config.json", R"({"llm": {"gpu": "auto", "mmap": true}})");
    auto settings = start();
    // Read after start(), which completes an older file and writes it again; the text written
    // above would no longer match.
    const std::string on_disk = read_all(config_path());
    app::apply_portable_override(settings.config);
    EXPECT_EQ(settings.config.llm.gpu, settings::GpuMode::Off);
    EXPECT_FALSE(settings.config.llm.mmap);
    EXPECT_EQ(read_all(config_path()), on_disk);
}

TEST_F(SettingsAtStartTest, DemoWritesItsOwnSettingsOverTheOldOnes) {
    const fs::path demo_data = temp / "demo" / "data";
    fs::create_directories(demo_data);
    // An empty models folder, so no model is picked and the default one stays in the settings.
    brivo::testing::TempDir models;
    // The size set here must be gone afterwards: the demo replaces the file and does not merge
    // with it.
    std::ofstream(demo_data / "config.json") << R"({"pet": {"size": "grande"}})";
    // The demo asks for English on an Italian system. The demo's choice wins, hence the folder
    // name Documents and not Documenti.
    auto result = settings_at_start(demo_data, DemoSettingsFacts{demo_data, En}, models.path(), It);
    ASSERT_TRUE(result) << result.error();
    const settings::Config& config = result->config;
    EXPECT_FALSE(result->damaged);
    EXPECT_EQ(result->demo_documents_folder, demo_data / "Documents");
    EXPECT_TRUE(fs::is_directory(demo_data / "Documents" / "Download"));
    EXPECT_EQ(config.ui.language, settings::LanguageSetting::English);
    EXPECT_EQ(config.ui.welcome_done, true);
    EXPECT_EQ(config.organizer.folder_language, En);
    EXPECT_TRUE(config.hardware.model_proposed);
    EXPECT_TRUE(config.system.autostart_proposed);
    EXPECT_EQ(config.watch.folder, demo_data / "Documents" / "Download");
    EXPECT_FALSE(config.watch.enabled);
    EXPECT_EQ(config.pet.activity, settings::PetActivity::Lively);
    EXPECT_TRUE(config.pet.tricks);
    EXPECT_EQ(config.pet.sleep_idle_minutes, 0u);
    EXPECT_EQ(config.pet.night_start, "23:00");
    EXPECT_EQ(config.pet.night_end, "23:00");
    EXPECT_EQ(config.pet.size, settings::PetSize::Normal);
    EXPECT_EQ(config.model, settings::default_config().model);
    EXPECT_EQ(file_config(demo_data / "config.json"), config);
}

TEST_F(SettingsAtStartTest, DemoWithoutLanguageLeavesAutoAndNamesFoldersInTheSystemsLanguage) {
    const fs::path demo_data = temp / "data";
    // The demo folder does not exist yet, so this call also has to create it.
    auto result = settings_at_start(demo_data, DemoSettingsFacts{demo_data, std::nullopt}, temp / "models", It);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->config.ui.language, settings::LanguageSetting::Auto);
    EXPECT_EQ(result->config.organizer.folder_language, It);
    EXPECT_TRUE(fs::is_directory(demo_data / "Documenti" / "Download"));
}

TEST_F(SettingsAtStartTest, DemoPicksTheSmallModelFirstThenTheLargeOne) {
    TempDir models;
    place_model(models.path(), settings::MODEL_TABLE[1]);
    const fs::path demo_data = temp / "data";
    auto large_only = settings_at_start(demo_data, DemoSettingsFacts{demo_data, It}, models.path(), It);
    ASSERT_TRUE(large_only);
    EXPECT_EQ(large_only->config.model, settings::model_config_from_spec(settings::MODEL_TABLE[1]));
    EXPECT_EQ(large_only->config.llm.ctx_size, 8192u);

    // The large model stays in place, so the change to 4096 shows that entry 0 is preferred
    // whenever both are present. It also shows that the choice saved by the first call does not
    // stick.
    place_model(models.path(), settings::MODEL_TABLE[0]);
    auto both = settings_at_start(demo_data, DemoSettingsFacts{demo_data, It}, models.path(), It);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->config.model, settings::model_config_from_spec(settings::MODEL_TABLE[0]));
    EXPECT_EQ(both->config.llm.ctx_size, 4096u);
}

TEST_F(SettingsAtStartTest, DemoFailsWhenItsFolderCannotBeMade) {
    // A regular file occupies the folder's path, so the folder cannot be created and the call
    // returns an error instead of falling back to defaults.
    temp.write("data", "a file where the demo data folder should be");
    auto result = settings_at_start(temp / "data", DemoSettingsFacts{temp / "data", It}, temp / "models", It);
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace brivo::app
