// set_autostart over a throwaway home, and the two links over the fake
// platform's recorded openings.
#include "unit/commands/welcome/welcome_fixture.h"

#include "autostart/login_item.h"
#include "commands/settings/system_commands.h"
#include "desktop/linux/gio_files.h"
#include "settings/config_file.h"
#include "unit/autostart/temp_home.h"

#include <gtest/gtest.h>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;

// A test registers its state first, through register_with_item or register_state, and only then
// calls a command: run, autostart and on_disk all dereference state_. Commands are called as plain
// functions, and their effect is then checked in the answer, the config file, the log, the login
// entry or the fake platform.
class SystemCommandsTest : public testing::WelcomeFixture {
protected:
    // Takes the command's function itself, so no dispatcher or name lookup is involved. The
    // command string only fills the CommandCall, which means that a name not matching the body
    // would go unnoticed here.
    core::CommandResult run(core::CommandResult (*body)(const pet::PetApp&, core::AppState&, const core::CommandCall&),
                           std::string_view command, const nlohmann::json& args) {
        return body(app, *state_, core::CommandCall{command, args, "settings"});
    }
    core::CommandResult autostart(bool enabled) { return run(set_autostart, "set_autostart", {{"enabled", enabled}}); }
    // Sets up one of two exclusive states: a portable one with a portable root and no login item,
    // or an ordinary one with a login item. A refusal given together with portable is dropped,
    // because only the ordinary branch uses it.
    void register_with_item(std::optional<TextPair> refusal = std::nullopt, bool portable = false) {
        settings::Config settings;
        // Set explicitly, so that a true read back later can only come from the command under
        // test.
        settings.system.autostart_proposed = false;
        register_state(settings, 16ull << 30, [&](core::AppStateSetup& setup) {
            if (portable) {
                setup.paths.portable_root_dir = dir / "stick";
            } else {
                setup.login_item = std::make_shared<const autostart::LoginItem>(
                    autostart::LoginItem{"Brivo", "/opt/brivo/brivo", refusal});
            }
        });
    }
    // Parses the file afresh instead of asking the state, so a change that only reached memory
    // does not pass. A text that does not parse makes value() throw, which fails the test.
    settings::Config on_disk() { return settings::config_from_str(brivo::testing::read_all(state_->paths.config_path)).value(); }

    // Built after the WelcomeFixture base and destroyed before it, so the base's constructor and
    // destructor cannot count on this home being in place.
    brivo::testing::TempHome home;
};

TEST_F(SystemCommandsTest, PortableVersionIsRefusedAndConfigUntouched) {
    register_with_item(std::nullopt, true);
    // The spaces and the final newline matter: saving the same settings again in another layout
    // would change the bytes and be caught.
    const std::string before = "{\"ui\": {\"language\": \"it\"}}\n";
    std::ofstream(state_->paths.config_path) << before;
    // Turning off is refused just like turning on, so the refusal does not depend on the value
    // asked for.
    for (const bool enabled : {true, false}) {
        const auto answer = autostart(enabled);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(),
                  "L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su questo computer.");
    }
    EXPECT_EQ(brivo::testing::read_all(state_->paths.config_path), before) << "byte for byte";
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST_F(SystemCommandsTest, TurningOnAndOffWritesAndRemovesTheEntry) {
    register_with_item();
    auto answer = autostart(true);
    ASSERT_TRUE(answer) << answer.error();
    // Comparing the dumped text also fixes the key order. A sorting nlohmann::json would place
    // blocked before enabled, so the answer has to keep insertion order.
    EXPECT_EQ(answer->dump(), R"({"available":true,"enabled":true,"blocked":null})");
    // The program path handed to LoginItem comes back in double quotes on the Exec line, and the
    // whole entry is compared, so an extra line would fail too.
    EXPECT_EQ(brivo::testing::read_all(home.entry()),
              "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/opt/brivo/brivo\"\n");
    EXPECT_TRUE(on_disk().system.autostart_proposed);
    EXPECT_TRUE(on_disk().system.autostart_wanted);
    EXPECT_TRUE(logged(LogLevel::Info, "avvio con il sistema: attivo"));

    answer = autostart(false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"available":true,"enabled":false,"blocked":null})");
    EXPECT_FALSE(fs::exists(home.entry()));
    // Turning off clears autostart_wanted but leaves autostart_proposed true. The two fields are
    // separate facts and must not be folded into one.
    EXPECT_TRUE(on_disk().system.autostart_proposed);
    EXPECT_FALSE(on_disk().system.autostart_wanted);
    EXPECT_TRUE(logged(LogLevel::Info, "avvio con il sistema: spento"));
}

TEST_F(SystemCommandsTest, RefusedItemPutsTheEarlierChoiceBack) {
    // The pair holds the Italian sentence first and the English one second. The answer below joins
    // the Italian one to the command's own opening words.
    register_with_item(TextPair{"Brivo è su un disco in sola lettura.", "Brivo is on a read-only disk."});
    const auto answer = autostart(true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Da qui non posso partire da sola con il computer: Brivo è su un disco in sola lettura.");
    // The rollback has to reach the settings in memory as well as the file. If only one were
    // restored, the running program and the next start would disagree.
    EXPECT_FALSE(core::copy_settings(*state_).system.autostart_proposed);
    EXPECT_FALSE(core::copy_settings(*state_).system.autostart_wanted);
    EXPECT_FALSE(on_disk().system.autostart_proposed) << "written first, then written back";
    EXPECT_TRUE(logged(LogLevel::Error,
                       "avvio con il sistema: Da qui non posso partire da sola con il computer: Brivo è su un disco in "
                       "sola lettura."));
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST_F(SystemCommandsTest, AutostartFolderThatIsAFileGivesTheSystemSentence) {
    register_with_item();
    fs::create_directories(home.home() / ".config");
    // A regular file sits where the autostart folder belongs, so the failure comes from the file
    // system and not from the item's refusal. Unlike removed permissions, this also fails for a
    // root user.
    std::ofstream(home.home() / ".config" / "autostart") << "not a folder";
    const auto answer = autostart(true);
    ASSERT_FALSE(answer);
    // Only the opening is compared, because the rest is the system's own error text.
    EXPECT_TRUE(answer.error().starts_with("Il sistema non mi lascia cambiare l'avvio automatico: ")) << answer.error();
    EXPECT_FALSE(core::copy_settings(*state_).system.autostart_proposed);
    EXPECT_FALSE(core::copy_settings(*state_).system.autostart_wanted);
    EXPECT_FALSE(on_disk().system.autostart_proposed);
    EXPECT_FALSE(on_disk().system.autostart_wanted);
}

TEST_F(SystemCommandsTest, UnsavedChoiceLeavesStartAtLoginAlone) {
    register_with_item();
    // A directory occupying the temporary file's name cannot be opened for writing, so saving the
    // config fails while the rest of the data folder stays usable.
    fs::create_directories(state_->paths.data_dir / "config.json.tmp");
    const auto answer = autostart(true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Impossibile salvare la scelta dell'avvio con il computer sul disco.");
    // This fixes the order of the steps: the choice is saved before the login entry is touched, so
    // a failed save ends the command with no entry written.
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST_F(SystemCommandsTest, ProjectPagesOpenTheConfiguredAddressOrTheShippedReadme) {
    register_state(settings::Config{});
    const fs::path readme = state_->paths.resources_dir / "README.md";
    const shell::ProjectPages none{};
    const shell::ProjectPages pages{"https://brivo.example/it", "https://brivo.example/en", "https://brivo.example/rel"};
    // Without configured addresses both pages lead to the shipped README in either language. With
    // them, site has one address per language while releases shares a single one.
    for (const UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        EXPECT_EQ(project_page_address("site", none, state_->paths.resources_dir), "file://" + readme.string());
        EXPECT_EQ(project_page_address("releases", none, state_->paths.resources_dir), "file://" + readme.string());
        EXPECT_EQ(project_page_address("site", pages, state_->paths.resources_dir),
                  language == UiLanguage::Italian ? "https://brivo.example/it" : "https://brivo.example/en");
        EXPECT_EQ(project_page_address("releases", pages, state_->paths.resources_dir), "https://brivo.example/rel");
    }
    // Page names are matched with their case: "Site" gives no address even though the site pages
    // are configured.
    EXPECT_EQ(project_page_address("Site", pages, state_->paths.resources_dir), std::nullopt);
    // The space becomes %20 and the percent sign %25, while the slashes stay. Escaping the percent
    // sign keeps a literal "%c" in a file name from being read as an escape.
    EXPECT_EQ(desktop::file_uri("/tmp/a b/%c"), "file:///tmp/a%20b/%25c");

    // Through the command: the default build names no pages.
    ASSERT_TRUE(run(commands::open_project_page, "open_project_page", {{"page", "site"}}));
    EXPECT_EQ(platform.script().opened_urls, std::vector<std::string>{"file://" + readme.string()});
    set_ui_language(UiLanguage::English);
    const auto unknown = run(commands::open_project_page, "open_project_page", {{"page", "Site"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "pagina sconosciuta: Site") << "Italian only";
    // The scripted error makes the next opening fail. The user gets a short sentence in the
    // current language, and the address and the cause go to the log only.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessun browser"); });
    const auto refused = run(open_project_page, "open_project_page", {{"page", "releases"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Can't open the browser.");
    EXPECT_TRUE(logged(LogLevel::Warn, "apertura di file://" + readme.string() + ": nessun browser"));
}

TEST_F(SystemCommandsTest, LicensesFolderIsOpenedAndItsFailureNamed) {
    register_state(settings::Config{});
    const fs::path folder = state_->paths.resources_dir / "licenses";
    ASSERT_TRUE(run(commands::open_licenses, "open_licenses", nlohmann::json::object()));
    EXPECT_EQ(platform.script().opened_paths, std::vector<fs::path>{folder});
    // The platform reports the missing folder here; nothing is removed from disk. So the command's
    // sentence has to come from the error of the opening itself.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::from_errno(ENOENT); });
    const auto missing = run(commands::open_licenses, "open_licenses", nlohmann::json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cartella delle licenze non trovata.");
    bool warned = false;
    // The line is matched up to the colon, since what follows is the text of the system error; one
    // matching warning is enough.
    for (const auto& text : messages(LogLevel::Warn)) warned |= text.starts_with("licenze in " + folder.string() + ": ");
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace brivo::commands
