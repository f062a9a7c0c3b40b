#include "autostart/autostart_entry.h"

#include "autostart/autostart.h"
#include "support/temp_dir.h"
#include "unit/autostart/temp_home.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace brivo::autostart {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempHome;

LoginItem item_for(std::string program) { return LoginItem{"Brivo", std::move(program), std::nullopt}; }

TEST(AutostartEntryPlace, FollowsTheXdgRules) {
    struct Case {
        const char* name;
        EntryPlaceSources sources;
        std::optional<fs::path> place;
    };
    const std::vector<Case> cases{
        {"configuration folder", {"/x/conf", "/home/u", "/home/db"}, fs::path("/x/conf/autostart/brivo.desktop")},
        {"a relative configuration folder is ignored", {"conf", "/home/u", std::nullopt},
         fs::path("/home/u/.config/autostart/brivo.desktop")},
        {"home", {std::nullopt, "/home/u", "/home/db"}, fs::path("/home/u/.config/autostart/brivo.desktop")},
        {"an empty HOME gives way to the user database", {std::nullopt, "", "/home/db"},
         fs::path("/home/db/.config/autostart/brivo.desktop")},
        {"no HOME", {std::nullopt, std::nullopt, "/home/db"}, fs::path("/home/db/.config/autostart/brivo.desktop")},
        {"no home at all", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto place = autostart_entry_path(c.sources);
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.name;
        if (place) {
            EXPECT_EQ(*place, *c.place) << c.name;
        }
    }
}

TEST(AutostartEntryText, QuotesTheProgramAsTheDesktopEntryFormatAsks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/opt/brivo/brivo", R"("/opt/brivo/brivo")"},
        {"/home/u/Le mie app/brivo", R"("/home/u/Le mie app/brivo")"},
        {"/home/u/100% ok/brivo", R"("/home/u/100%% ok/brivo")"},
        {"/home/u/a$b/brivo", R"("/home/u/a\\$b/brivo")"},
        {"/home/u/a\"b/brivo", R"("/home/u/a\\"b/brivo")"},
        {"/home/u/a`b/brivo", R"("/home/u/a\\`b/brivo")"},
        {"/home/u/a\\b/brivo", R"("/home/u/a\\\\b/brivo")"},
        {"/home/u/a&b <c> 'd' ;e=f/brivo", R"("/home/u/a&b <c> 'd' ;e=f/brivo")"},
        {"/home/u/Università/brivo", R"("/home/u/Università/brivo")"},
    };
    for (const auto& [program, exec] : cases) EXPECT_EQ(exec_value(program), exec) << program;

    EXPECT_EQ(entry_text(item_for("/home/u/Le mie app/100% brivo/brivo")),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Brivo\n"
              "Exec=\"/home/u/Le mie app/100%% brivo/brivo\"\n");
}

TEST(AutostartEntryUpgrade, RewritesOnlyKeysThatDiffer) {
    const LoginItem item = item_for("/opt/brivo/brivo");
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::string> after;
        std::vector<std::string> changed;
    };
    const std::vector<Case> cases{
        {"current", entry_text(item), std::nullopt, {}},
        {"the same values with spaces around the equals sign",
         "[Desktop Entry]\nType = Application\nName= Brivo\nExec =\"/opt/brivo/brivo\"\n", std::nullopt, {}},
        {"not a desktop entry", "[Other Group]\nExec=/old/brivo\n", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
        {"a program that moved, the user's own keys kept",
         "# made by Brivo\n[Desktop Entry]\nType=Application\nName=Brivo\nExec=/old place/brivo\n"
         "X-GNOME-Autostart-enabled=false\nName[it]=Brivo\n",
         "# made by Brivo\n[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/opt/brivo/brivo\"\n"
         "X-GNOME-Autostart-enabled=false\nName[it]=Brivo\n",
         {"Exec"}},
        {"missing keys go at the end of the group, before the next one",
         "[Desktop Entry]\nExec=\"/opt/brivo/brivo\"\n\n[Desktop Action x]\nName=X\n",
         "[Desktop Entry]\nExec=\"/opt/brivo/brivo\"\nType=Application\nName=Brivo\n\n[Desktop Action x]\nName=X\n",
         {"Type", "Name"}},
        {"no final line feed", "[Desktop Entry]\nType=Link\nName=Brivo\nExec=\"/opt/brivo/brivo\"",
         "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\"/opt/brivo/brivo\"", {"Type"}},
    };
    for (const auto& c : cases) {
        const auto upgrade = upgraded_entry(c.before, item);
        ASSERT_EQ(upgrade.has_value(), c.after.has_value()) << c.name;
        if (!upgrade) continue;
        EXPECT_EQ(upgrade->text, *c.after) << c.name;
        EXPECT_EQ(upgrade->changed_keys, c.changed) << c.name;
    }
}

// The entry as the session's own reader sees it: GLib loads the file Brivo wrote
// and launches its program, a script that writes the path it was started as.
class EntryReadByGlib : public ::testing::Test {
protected:
    // A script at `path` that writes `what` (shell words) into the marker.
    fs::path script_at(const fs::path& path, const std::string& what = "\"$0\"") {
        fs::create_directories(path.parent_path());
        // Written aside, then renamed: the marker appears only once it is complete.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' " << what << " > '" << marker.string() << ".part' && mv '"
                            << marker.string() << ".part' '" << marker.string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // The path the entry's program was started as, once it ran.
    std::optional<std::string> launch_entry() {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(home.entry().c_str());
        if (info == nullptr) return std::nullopt;
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        if (!launched) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return std::nullopt;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fs::exists(marker) ? std::optional<std::string>(read_all(marker)) : std::nullopt;
    }

    TempHome home;
    fs::path marker = home.dir() / "ran-as";
};

TEST_F(EntryReadByGlib, StartsAProgramWhosePathHasEveryQuotedCharacter) {
    const fs::path program = script_at(home.dir() / "Le mie app $HOME \"x\" `y` a\\b &<>;" / "brivo");
    ASSERT_TRUE(set_login_item(item_for(program.string()), true));
    EXPECT_EQ(launch_entry(), program.string());
}

TEST_F(EntryReadByGlib, ReadsThePercentSignAsItself) {
    // GLib's loader checks that the program exists before it expands "%%", so a
    // decoy stands at the unexpanded path; the launch must run the real one.
    const fs::path program = script_at(home.dir() / "100% pronta" / "brivo");
    script_at(home.dir() / "100%% pronta" / "brivo", "decoy");
    ASSERT_TRUE(set_login_item(item_for(program.string()), true));
    EXPECT_EQ(launch_entry(), program.string());
}

}  // namespace
}  // namespace brivo::autostart
