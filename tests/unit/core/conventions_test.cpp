#include "core/conventions.h"

#include "settings/config_file.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;

class Conventions : public testing::CommandsFixture {};

TEST_F(Conventions, ArchivePatternWithoutArchiveRunsNothing) {
    bool ran = false;
    auto answer = archive_job(std::shared_ptr<Store>(), [&](Store&) -> StoreResult<int> {
        ran = true;
        return 1;
    });
    EXPECT_EQ(answer, std::unexpected(std::string(
                          "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.")));
    EXPECT_FALSE(ran);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(archive_job(std::shared_ptr<Store>(), [](Store&) -> StoreResult<void> { return {}; }).error(),
              "My archive isn't available: history, undo and reminders are off.");
}

TEST_F(Conventions, ArchivePatternFailures) {
    struct Case {
        const char* name;
        std::function<StoreResult<int>(Store&)> job;
        const char* sentence;
        const char* error_log;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {"the job throws", [](Store&) -> StoreResult<int> { throw std::runtime_error("boom"); },
         "Il mio archivio ha avuto un problema: riprova.", "archivio: boom"},
        {"a message for the user", [](Store&) -> StoreResult<int> {
             return std::unexpected(StoreError::message("La data non è valida."));
         },
         "La data non è valida.", nullptr},
        {"a database error", [](Store&) -> StoreResult<int> {
             return std::unexpected(StoreError::sqlite(1, "no such table: x"));
         },
         "Il mio archivio ha avuto un problema: riprova.", "archivio: no such table: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = messages(LogLevel::Error).size();
        auto answer = archive_job(store, c.job);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.sentence);
        const auto errors = messages(LogLevel::Error);
        if (c.error_log == nullptr) {
            EXPECT_EQ(errors.size(), before);
        } else {
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_EQ(errors.back(), c.error_log);
        }
    }
    EXPECT_EQ(archive_job(store, [](Store&) -> StoreResult<int> { return 7; }), 7);
}

TEST_F(Conventions, SettingsSaveWritesOnlyAChange) {
    auto state = make_state();
    auto same = save_settings_change(*state, kWhatSettings, [](Config&) {});
    ASSERT_TRUE(same);
    EXPECT_FALSE(fs::exists(state->paths.config_path));

    auto changed = save_settings_change(*state, kWhatAutostart, [](Config& c) { c.system.autostart_wanted = true; });
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->system.autostart_wanted);
    EXPECT_TRUE(app::copy_settings(*state).system.autostart_wanted);
    auto on_disk = config_from_str(brivo::testing::read_all(state->paths.config_path));
    ASSERT_TRUE(on_disk);
    EXPECT_TRUE(on_disk->system.autostart_wanted);
}

TEST_F(Conventions, AFailedSaveKeepsTheSettingsInMemory) {
    app::AppStateSetup setup;
    setup.paths.config_path = dir / "not-a-folder" / "config.json";
    dir.write("not-a-folder", "a file");
    app::AppState state(std::move(setup));
    for (auto language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        auto saved = save_settings_change(state, kWhatSettings, [](Config& c) { c.system.autostart_wanted = true; });
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), language == UiLanguage::Italian ? "Impossibile salvare le impostazioni sul disco."
                                                                 : "Couldn't save the settings to the disk.");
        EXPECT_FALSE(app::copy_settings(state).system.autostart_wanted);
    }
    const auto errors = messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("salvataggio di le impostazioni: ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("salvataggio di the settings: ")) << errors[1];
}

}  // namespace
}  // namespace brivo::commands
