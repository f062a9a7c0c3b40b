/*
 * Tests that the saved start-at-login setting follows the autostart entry found on disk. The
 * fixture builds an application state over a temporary home; update_launch_agent compares the
 * setting with the entry, and the tests then look at the setting in memory, at config.json and at
 * the entry. When the two disagree the entry wins, and a setting that already agrees is not saved.
 * The last two tests make changes on other threads, where the config_save lock has to keep setting
 * and entry in step.
 */
#include "app/start_at_login.h"

#include "autostart/autostart.h"
#include "commands/settings/system_commands.h"
#include "common/fileops.h"
#include "settings/config_file.h"
#include "support/temp_dir.h"
#include "unit/app/app_test_support.h"
#include "unit/autostart/temp_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempHome;
using testing::LogLines;

class StartAtLogin : public ::testing::Test {
protected:
    // The interface language is shared by the whole process, so a test that switches to English
    // must not leave it so for the next one.
    ~StartAtLogin() override { set_ui_language(UiLanguage::Italian); }

    // Makes the data folder but no config.json, so the later existence of that file shows that
    // something saved the settings. A null item stands for a run that does not manage an entry.
    std::shared_ptr<core::AppState> state_with(bool wanted, std::shared_ptr<const autostart::LoginItem> item) {
        core::AppStateSetup setup;
        setup.config.system.autostart_wanted = wanted;
        setup.paths.data_dir = home.dir() / "data";
        setup.paths.config_path = home.dir() / "data" / "config.json";
        setup.login_item = std::move(item);
        fs::create_directories(setup.paths.data_dir);
        return std::make_shared<core::AppState>(std::move(setup));
    }
    bool wanted(core::AppState& state) { return copy_settings(state).system.autostart_wanted; }
    // Empty when config.json does not exist or does not parse. The tests use the first case to
    // show that a refresh saved nothing.
    std::optional<bool> wanted_on_disk(core::AppState& state) {
        if (!fs::exists(state.paths.config_path)) return std::nullopt;
        auto config = settings::config_from_str(read_all(state.paths.config_path));
        return config ? std::optional<bool>(config->system.autostart_wanted) : std::nullopt;
    }

    TempHome home;
    std::shared_ptr<const autostart::LoginItem> item =
        std::make_shared<const autostart::LoginItem>(autostart::LoginItem{"Brivo", "/opt/brivo/brivo", std::nullopt});
    LogLines log;
};

TEST_F(StartAtLogin, OnlyANormalRunHasAnItem) {
    const fs::path program = home.dir().write("bin/brivo", "");
    const auto normal = login_item_for_run(RunMode::Normal, program);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->program, program.string());
    EXPECT_EQ(normal->refusal, std::nullopt);
    // Portable and demo runs get a null item, the value with which update_launch_agent does
    // nothing.
    EXPECT_EQ(login_item_for_run(RunMode::Portable, program), nullptr);
    EXPECT_EQ(login_item_for_run(RunMode::Demo, program), nullptr);
}

TEST_F(StartAtLogin, AnEntryRemovedByHandTurnsTheSettingOff) {
    // The setting says yes but the fresh home has no entry, which is how an entry deleted by the
    // user looks. The refresh takes that as a wish and must not restore it.
    auto state = state_with(true, item);
    app::update_launch_agent(*state);
    EXPECT_FALSE(wanted(*state));
    EXPECT_EQ(wanted_on_disk(*state), false);
    EXPECT_FALSE(fs::exists(home.entry()));  // not made again
}

TEST_F(StartAtLogin, AnEntryMadeByOtherMeansTurnsTheSettingOn) {
    // This is the file home.entry() points to. It has no Exec line, so the refresh has to complete
    // it as well as adopt its presence as a yes.
    home.dir().write("home/.config/autostart/brivo.desktop", "[Desktop Entry]\nType=Application\nName=Brivo\n");
    auto state = state_with(false, item);
    app::update_launch_agent(*state);
    EXPECT_TRUE(wanted(*state));
    EXPECT_EQ(wanted_on_disk(*state), true);
    // Its missing key was added on the way.
    EXPECT_EQ(read_all(home.entry()), "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/opt/brivo/brivo\"\n");
    EXPECT_TRUE(log.has("INFO brivo_lib::autostart avvio con il sistema: voce aggiornata (Exec), vale dal prossimo "
                        "accesso"));
}

TEST_F(StartAtLogin, ASettingThatAgreesIsNotWritten) {
    auto off = state_with(false, item);
    app::update_launch_agent(*off);
    EXPECT_EQ(wanted_on_disk(*off), std::nullopt);

    // Writes a complete entry first, so the refresh finds nothing to repair, nothing to save and
    // nothing to log.
    ASSERT_TRUE(autostart::set_login_item(*item, true));
    auto on = state_with(true, item);
    update_launch_agent(*on);
    EXPECT_EQ(wanted_on_disk(*on), std::nullopt);
    EXPECT_TRUE(log.all().empty());
}

TEST_F(StartAtLogin, WithoutAnItemNothingIsReadOrWritten) {
    // The entry names another program and the setting disagrees with its presence, so either a
    // repair or an adoption would show in the checks below.
    home.dir().write("home/.config/autostart/brivo.desktop", "[Desktop Entry]\nExec=/old/brivo\n");
    auto state = state_with(false, nullptr);
    app::update_launch_agent(*state);
    EXPECT_FALSE(wanted(*state));
    EXPECT_EQ(wanted_on_disk(*state), std::nullopt);
    EXPECT_EQ(read_all(home.entry()), "[Desktop Entry]\nExec=/old/brivo\n");
}

TEST_F(StartAtLogin, ASettingThatCannotBeSavedStaysAsItWas) {
    // English makes the translated part of the messages visible: the log line keeps its Italian
    // frame around the English description.
    set_ui_language(UiLanguage::English);
    auto state = state_with(true, item);
    {
        fileops::ScopedFaults faults({.fail_rename = true});  // config.json cannot be replaced
        app::update_launch_agent(*state);
    }
    // The missing entry calls for "off", but memory must not run ahead of the disk: when the save
    // fails, the old value stays in both.
    EXPECT_TRUE(wanted(*state));
    const auto errors = log.about("salvataggio di");
    ASSERT_EQ(errors.size(), 1u);
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the error text after it open.
    EXPECT_EQ(errors[0].rfind("ERROR brivo_lib::commands salvataggio di your choice about starting with the computer: ",
                              0),
              0u)
        << errors[0];
    EXPECT_TRUE(
        log.has("WARN brivo_lib::commands Couldn't save your choice about starting with the computer to the disk."));
}

TEST_F(StartAtLogin, TheRefreshWaitsForAChangeThatHoldsTheSettingsSaveLock) {
    // The start-at-login offer holds the settings-save lock from saving a "yes"
    // until the entry is written: a refresh in between would read "off" and save
    // the setting back to false.
    auto state = state_with(false, item);
    // Taken before the thread starts, so the refresh cannot get in first.
    std::unique_lock offer(state->config_save);
    std::atomic<bool> done{false};
    std::jthread refresh([&] {
        app::update_launch_agent(*state);
        done = true;
    });
    // Gives the refresh time to reach the lock. A slow machine cannot make this check fail
    // wrongly, since a refresh that waits for the lock is never done here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "the refresh ran while the offer held the lock";
    ASSERT_TRUE(autostart::set_login_item(*item, true).has_value());
    {
        // config.mutex guards the value in memory and is held just for the assignment; config_save
        // is the outer lock that covers the whole change.
        std::lock_guard installing(state->config.mutex);
        state->config.value.system.autostart_wanted = true;
    }
    // Has to come before the join, or each thread would wait for the other for good.
    offer.unlock();
    refresh.join();
    EXPECT_TRUE(wanted(*state));
    EXPECT_TRUE(fs::exists(home.entry()));
}


TEST_F(StartAtLogin, SettingsFollowTheEntryWhenChangesRaceTheStartTimeRefresh) {
    // set_autostart holds the settings-save lock around its whole change, and the
    // refresh takes it too: whatever the interleaving, the saved wish ends equal to
    // the entry's presence, and an entry is always whole.
    auto state = state_with(false, item);
    const pet::PetApp app;
    const std::string expected = "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/opt/brivo/brivo\"\n";
    // State and entry carry over from round to round, so rounds can begin with the setting on or
    // off, and repetition gives the three threads many chances to interleave differently.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> failures{0};
        {
            // The threads are joined when this block closes, so the checks below see finished
            // work.
            std::jthread on([&] {
                const nlohmann::json args{{"enabled", true}};
                if (!commands::set_autostart(app, *state, core::CommandCall{"set_autostart", args, "settings"})) ++failures;
            });
            std::jthread refresh([&] { app::update_launch_agent(*state); });
            std::jthread off([&] {
                const nlohmann::json args{{"enabled", false}};
                if (!commands::set_autostart(app, *state, core::CommandCall{"set_autostart", args, "settings"})) ++failures;
            });
        }
        app::update_launch_agent(*state);
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        const bool present = fs::exists(home.entry());
        ASSERT_EQ(wanted(*state), present) << "round " << round;
        // An empty optional does not equal false, so this also demands that config.json was
        // written and can be parsed.
        ASSERT_EQ(wanted_on_disk(*state), present) << "round " << round;
        if (present) {
            ASSERT_EQ(read_all(home.entry()), expected) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace brivo::app
