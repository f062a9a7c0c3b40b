#include "autostart/autostart.h"

#include "autostart/autostart_entry.h"
#include "common/fileops.h"
#include "common/log.h"
#include "unit/autostart/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace brivo::autostart {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempHome;

constexpr std::string_view kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Brivo\n"
    "Exec=\"/home/u/Le mie app/100%% brivo/brivo\"\n";

class Autostart : public ::testing::Test {
protected:
    ~Autostart() override { set_ui_language(UiLanguage::Italian); }

    std::vector<std::string> logged(LogLevel level) {
        std::vector<std::string> found;
        for (const auto& [line_level, message] : lines) {
            if (line_level == level) found.push_back(message);
        }
        return found;
    }

    TempHome home;
    LoginItem item{"Brivo", "/home/u/Le mie app/100% brivo/brivo", std::nullopt};
    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogCapture capture{[this](LogLevel level, std::string_view target, std::string_view message) {
        if (target == "brivo_lib::autostart") lines.emplace_back(level, std::string(message));
    }};
};

TEST_F(Autostart, TurnsOnOffAndOnAgain) {
    EXPECT_FALSE(autostart_enabled(&item));
    ASSERT_TRUE(set_login_item(item, true));  // the autostart folder is made on the way
    EXPECT_TRUE(autostart_enabled(&item));
    EXPECT_EQ(read_all(home.entry()), kEntry);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(home.entry()).permissions(), fs::perms(0666 & ~mask));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(home.entry().parent_path()), {}),
              std::vector<fs::path>{home.entry()});  // no temporary file left behind

    ASSERT_TRUE(set_login_item(item, false));
    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_FALSE(autostart_enabled(&item));
    EXPECT_TRUE(set_login_item(item, false));  // already off

    ASSERT_TRUE(set_login_item(item, true));
    EXPECT_TRUE(autostart_enabled(&item));
    EXPECT_TRUE(lines.empty());
}

TEST_F(Autostart, IsOnWhateverPutTheEntryThere) {
    fs::create_directories(home.entry().parent_path());
    fs::create_symlink(home.dir().write("elsewhere.desktop", "[Desktop Entry]\n"), home.entry());
    EXPECT_TRUE(autostart_enabled(&item));
    fs::remove(home.dir() / "elsewhere.desktop");
    EXPECT_FALSE(autostart_enabled(&item));  // a dangling link starts nothing
}

TEST_F(Autostart, HonoursTheConfigurationFolderOfTheSession) {
    ::setenv("XDG_CONFIG_HOME", (home.dir() / "conf").c_str(), 1);
    ASSERT_TRUE(set_login_item(item, true));
    EXPECT_TRUE(fs::exists(home.dir() / "conf" / "autostart" / "brivo.desktop"));
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST_F(Autostart, RefusesAPathTheEntryCannotCarryAndSaysWhy) {
    const LoginItem refused{"Brivo", "/home/u/a\nb/brivo", login_item_refusal("/home/u/a\nb/brivo", false)};
    auto on = set_login_item(refused, true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().kind, AutostartError::Kind::NotHere);
    EXPECT_FALSE(fs::exists(home.entry().parent_path()));

    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(autostart_error_text(on.error()),
              "Da qui non posso partire da sola con il computer: nel percorso di Brivo c'è un carattere che il "
              "sistema non accetta (un a capo o un carattere di controllo). Spostala in un'altra cartella e riprova.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(autostart_error_text(on.error()),
              "From here I can't start on my own with the computer: Brivo's path has a character the system doesn't "
              "accept (a line break or a control character). Move it to another folder and try again.");
    EXPECT_EQ(autostart_status(&refused),
              (AutostartStatus{true, false, "Brivo's path has a character the system doesn't accept (a line break or "
                                            "a control character). Move it to another folder and try again."}));
    EXPECT_TRUE(set_login_item(refused, false));  // turning off is never refused
}

TEST_F(Autostart, StatusOfEachMode) {
    // Portable and demo runs have no item: nothing to manage.
    EXPECT_EQ(autostart_status(nullptr), (AutostartStatus{false, false, std::nullopt}));
    EXPECT_EQ(autostart_status_json(autostart_status(nullptr)), R"({"available":false,"enabled":false,"blocked":null})");
    fs::create_directories(home.entry().parent_path());
    home.dir().write("home/.config/autostart/brivo.desktop", kEntry);
    EXPECT_FALSE(autostart_enabled(nullptr));  // not even when an entry is there

    EXPECT_EQ(autostart_status(&item), (AutostartStatus{true, true, std::nullopt}));
    EXPECT_EQ(autostart_status_json(autostart_status(&item)), R"({"available":true,"enabled":true,"blocked":null})");
    EXPECT_EQ(autostart_status_json({true, false, "x \"y\""}), R"({"available":true,"enabled":false,"blocked":"x \"y\""})");
}

TEST_F(Autostart, ErrorTexts) {
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(autostart_error_text(AutostartError::portable()),
              "L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su questo computer.");
    EXPECT_EQ(autostart_error_text(AutostartError::system("disco pieno")),
              "Il sistema non mi lascia cambiare l'avvio automatico: disco pieno");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(autostart_error_text(AutostartError::portable()),
              "Starting with the computer isn't available in the portable version: it would leave traces on this "
              "computer.");
    EXPECT_EQ(autostart_error_text(AutostartError::system("disk full")),
              "The system won't let me change the automatic start: disk full");
}

TEST_F(Autostart, ASystemRefusalLeavesTheOldEntry) {
    // The configuration folder is a file: the autostart folder cannot be made.
    home.dir().write("home/.config", "");
    auto on = set_login_item(item, true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().kind, AutostartError::Kind::System);
    EXPECT_EQ(on.error().system_text, "Not a directory (os error 20)");
    fs::remove(home.home() / ".config");

    home.dir().write("home/.config/autostart/brivo.desktop", "old");
    {
        fileops::ScopedFaults faults({.fail_rename = true});
        auto again = set_login_item(item, true);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().system_text, "Input/output error (os error 5)");
    }
    EXPECT_EQ(read_all(home.entry()), "old");
    EXPECT_FALSE(fs::exists(fs::path(home.entry()) += ".tmp"));
}

TEST_F(Autostart, TheStartTimeUpgradeRewritesAStaleEntryOnce) {
    home.dir().write("home/.config/autostart/brivo.desktop",
                     "[Desktop Entry]\nType=Application\nName=Brivo\nExec=/old/brivo\nHidden=false\n");
    upgrade_autostart_entry(item);
    EXPECT_EQ(read_all(home.entry()),
              "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/home/u/Le mie app/100%% brivo/brivo\"\n"
              "Hidden=false\n");
    upgrade_autostart_entry(item);
    EXPECT_EQ(logged(LogLevel::Info),
              std::vector<std::string>{"avvio con il sistema: voce aggiornata (Exec), vale dal prossimo accesso"});
}

TEST_F(Autostart, TheStartTimeUpgradeLeavesAloneWhatItCannotUse) {
    upgrade_autostart_entry(item);  // no entry: none is made
    EXPECT_FALSE(fs::exists(home.entry()));

    home.dir().write("home/.config/autostart/brivo.desktop", "not an entry\n");
    upgrade_autostart_entry(item);
    EXPECT_EQ(read_all(home.entry()), "not an entry\n");

    home.dir().write("home/.config/autostart/brivo.desktop", "[Desktop Entry]\nExec=/old/brivo\n");
    {
        fileops::ScopedFaults faults({.fail_rename = true});
        upgrade_autostart_entry(item);
    }
    EXPECT_EQ(read_all(home.entry()), "[Desktop Entry]\nExec=/old/brivo\n");

    // A refused item never points the entry at its own place.
    for (const auto& [program, read_only] : std::vector<std::pair<std::string, bool>>{
             {"/home/u/a\nb/brivo", false}, {"/media/u/DISK/brivo", true}}) {
        upgrade_autostart_entry(LoginItem{"Brivo", program, login_item_refusal(program, read_only)});
        EXPECT_EQ(read_all(home.entry()), "[Desktop Entry]\nExec=/old/brivo\n") << program;
    }
    EXPECT_EQ(logged(LogLevel::Warn),
              std::vector<std::string>{"avvio con il sistema: voce non aggiornata: Input/output error (os error 5)"});
    EXPECT_TRUE(logged(LogLevel::Info).empty());
}

}  // namespace
}  // namespace brivo::autostart
