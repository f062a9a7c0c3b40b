/*
 * Checks how a job on the archive reports its failures and how a change of the settings is saved.
 * archive_job hands the store to the job and gives back its value or a sentence for the user,
 * while technical detail goes to the log. save_settings_change applies a change function, writes
 * the config file if something differs, and leaves the settings in memory as they were when the
 * write fails. The fixture supplies the store, a temporary folder and the recorded log messages.
 */
#include "core/conventions.h"

#include "settings/config_file.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brivo::core {
namespace {

namespace fs = std::filesystem;

class Conventions : public commands::testing::CommandsFixture {};

TEST_F(Conventions, ArchivePatternWithoutArchiveRunsNothing) {
    bool ran = false;
    auto answer = archive_job(std::shared_ptr<store::Store>(), [&](store::Store&) -> store::StoreResult<int> {
        ran = true;
        return 1;
    });
    EXPECT_EQ(answer, std::unexpected(std::string(
                          "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.")));
    // The empty store pointer is answered before the job is called; a job that ran would get a
    // reference to nothing.
    EXPECT_FALSE(ran);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(archive_job(std::shared_ptr<store::Store>(), [](store::Store&) -> store::StoreResult<void> { return {}; }).error(),
              "My archive isn't available: history, undo and reminders are off.");
}

TEST_F(Conventions, ArchivePatternFailures) {
    struct Case {
        const char* name;
        std::function<store::StoreResult<int>(store::Store&)> job;
        const char* sentence;
        const char* error_log;  // nullptr: nothing logged
    };
    // A message made for the user passes through unchanged and is not logged as an error. The
    // exception and the database error share one general sentence, so "no such table: x" reaches
    // the log but not the user.
    const Case cases[] = {
        {"the job throws", [](store::Store&) -> store::StoreResult<int> { throw std::runtime_error("boom"); },
         "Il mio archivio ha avuto un problema: riprova.", "archivio: boom"},
        {"a message for the user", [](store::Store&) -> store::StoreResult<int> {
             return std::unexpected(store::StoreError::message("La data non è valida."));
         },
         "La data non è valida.", nullptr},
        {"a database error", [](store::Store&) -> store::StoreResult<int> {
             return std::unexpected(store::StoreError::sqlite(1, "no such table: x"));
         },
         "Il mio archivio ha avuto un problema: riprova.", "archivio: no such table: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded log grows from case to case, so new entries are measured against the count
        // before the call.
        const auto before = messages(LogLevel::Error).size();
        auto answer = archive_job(store, c.job);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.sentence);
        const auto errors = messages(LogLevel::Error);
        if (c.error_log == nullptr) {
            EXPECT_EQ(errors.size(), before);
        } else {
            // Has to stop the test on a mismatch, because back() on an empty list would be
            // undefined.
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_EQ(errors.back(), c.error_log);
        }
    }
    EXPECT_EQ(archive_job(store, [](store::Store&) -> store::StoreResult<int> { return 7; }), 7);
}

TEST_F(Conventions, SettingsSaveWritesOnlyAChange) {
    auto state = make_state();
    auto same = core::save_settings_change(*state, core::kWhatSettings, [](settings::Config&) {});
    ASSERT_TRUE(same);
    // An unchanged configuration is not written, even when there is no file on the disk yet.
    EXPECT_FALSE(fs::exists(state->paths.config_path));

    auto changed = core::save_settings_change(*state, core::kWhatAutostart, [](settings::Config& c) { c.system.autostart_wanted = true; });
    ASSERT_TRUE(changed);
    // The change has to arrive in three places: the returned settings, the settings in memory, and
    // the file, which is read back through the parser.
    EXPECT_TRUE(changed->system.autostart_wanted);
    EXPECT_TRUE(core::copy_settings(*state).system.autostart_wanted);
    auto on_disk = settings::config_from_str(brivo::testing::read_all(state->paths.config_path));
    ASSERT_TRUE(on_disk);
    EXPECT_TRUE(on_disk->system.autostart_wanted);
}

TEST_F(Conventions, AFailedSaveKeepsTheSettingsInMemory) {
    core::AppStateSetup setup;
    // The next line creates not-a-folder as a regular file, so the path leads through a file and
    // the save fails even for root, whom missing permissions would not stop.
    setup.paths.config_path = dir / "not-a-folder" / "config.json";
    dir.write("not-a-folder", "a file");
    core::AppState state(std::move(setup));
    for (auto language : {common::UiLanguage::Italian, common::UiLanguage::English}) {
        common::set_ui_language(language);
        auto saved = core::save_settings_change(state, core::kWhatSettings, [](settings::Config& c) { c.system.autostart_wanted = true; });
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), language == common::UiLanguage::Italian ? "Impossibile salvare le impostazioni sul disco."
                                                                 : "Couldn't save the settings to the disk.");
        // The second round relies on this too: if the flag had stayed true in memory, the same
        // change would alter nothing, nothing would be written, and the save would succeed.
        EXPECT_FALSE(core::copy_settings(state).system.autostart_wanted);
    }
    const auto errors = messages(common::LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    // The frame of the log message is Italian in both rounds; just the name of the saved thing
    // follows the language, hence the mixed "di the settings". The part after the colon is left
    // open.
    EXPECT_TRUE(errors[0].starts_with("salvataggio di le impostazioni: ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("salvataggio di the settings: ")) << errors[1];
}

}  // namespace
}  // namespace brivo::core
