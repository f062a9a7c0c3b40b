/*
 * Covers the copying of the shipped skin into the data folder, where the user may edit it. The
 * fixture writes a skin under res, runs install_skin and compares files and log lines under data.
 * The versions in the two manifests decide the outcome: equal ones leave the installed copy alone,
 * while a different or unreadable one moves it to a skin.bak- folder and copies afresh. Other
 * tests call the version reader and the backup naming directly, or make file operations fail to
 * see what is left behind.
 */
#include "app/skin_install.h"

#include "common/fileops.h"
#include "support/temp_dir.h"
#include "unit/app/app_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;
using testing::LogLines;

class SkinInstall : public ::testing::Test {
protected:
    // The shipped skin: a manifest with `version` (JSON text) and two drawings.
    void ship(const std::string& version) {
        // The version goes in as raw JSON, so the caller chooses its type: 1.0 is a number, while
        // a text version must bring its own quotes. It is repeated in a.svg so that a test can
        // tell which version was copied.
        temp.write("res/skin/manifest.json", R"({"version": )" + version + R"(, "files": ["a.svg", "b.svg"]})");
        temp.write("res/skin/a.svg", "<svg>a " + version + "</svg>");
        temp.write("res/skin/b.svg", "<svg>b</svg>");
    }
    // Stands for one start of the program; calling it twice in a test plays two starts on the same
    // data.
    void install() { install_skin(temp / "res", temp / "data"); }

    // A set, because a directory is listed in no particular order.
    std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    TempDir temp;
    // Built from temp, which therefore has to be declared before it.
    fs::path installed = temp / "data" / "skin";
    LogLines log;
};

TEST_F(SkinInstall, FirstStartCopiesTheRegularFilesOnly) {
    ship(R"("1.0.0")");
    temp.write("res/skin/extra/c.svg", "<svg>c</svg>");
    // The link points to a regular file, yet it has to be left out like the subfolder: entries are
    // judged by what they are, not by what they lead to.
    fs::create_symlink(temp / "res" / "skin" / "a.svg", temp / "res" / "skin" / "link.svg");
    install();
    EXPECT_EQ(names_in(installed), (std::set<std::string>{"a.svg", "b.svg", "manifest.json"}));
    EXPECT_EQ(read_all(installed / "a.svg"), R"(<svg>a "1.0.0"</svg>)");
    EXPECT_EQ(read_all(installed / "manifest.json"), read_all(temp / "res" / "skin" / "manifest.json"));
    EXPECT_EQ(names_in(temp / "data"), std::set<std::string>{"skin"});  // nothing kept aside
    EXPECT_EQ(log.all(), std::vector<std::string>{"INFO brivo_lib skin \"1.0.0\" copiata in " + installed.string()});
}

// The version alone is compared, never the contents, so both an edited drawing and a deleted one
// stay as the user left them.
TEST_F(SkinInstall, TheSameVersionIsLeftAsItIsEvenWhenEdited) {
    ship(R"("1.0.0")");
    install();
    temp.write("data/skin/a.svg", "<svg>mine</svg>");
    fs::remove(installed / "b.svg");
    const auto before = log.all().size();
    install();
    EXPECT_EQ(read_all(installed / "a.svg"), "<svg>mine</svg>");
    EXPECT_FALSE(fs::exists(installed / "b.svg"));
    EXPECT_EQ(log.all().size(), before);
}

TEST_F(SkinInstall, ANewVersionKeepsTheOldSkinAside) {
    ship("1.0");
    install();
    temp.write("data/skin/a.svg", "<svg>mine</svg>");
    // A backup of the same name from an earlier time. Number 1.0 gives the name skin.bak-10, so
    // the new backup lands here and stale.svg must be gone afterwards.
    temp.write("data/skin.bak-10/stale.svg", "<svg>earlier</svg>");
    ship("1.1");
    install();
    const fs::path backup = temp / "data" / "skin.bak-10";
    EXPECT_EQ(names_in(backup), (std::set<std::string>{"a.svg", "b.svg", "manifest.json"}));  // replaced whole
    EXPECT_EQ(read_all(backup / "a.svg"), "<svg>mine</svg>");
    EXPECT_EQ(read_all(installed / "a.svg"), "<svg>a 1.1</svg>");
    EXPECT_TRUE(log.has("INFO brivo_lib skin precedente salvata in " + backup.string()));
    EXPECT_TRUE(log.has("INFO brivo_lib skin 1.1 copiata in " + installed.string()));
}

// Versions are compared as JSON values, so text "2" and number 2 count as different and the skin
// is replaced, although both would give the backup name skin.bak-2.
TEST_F(SkinInstall, ATextVersionAndANumberDiffer) {
    ship(R"("2")");
    install();
    ship("2");
    install();
    EXPECT_EQ(read_all(installed / "a.svg"), "<svg>a 2</svg>");
    EXPECT_TRUE(fs::is_directory(temp / "data" / "skin.bak-2"));
}

TEST_F(SkinInstall, BackupNamesComeFromTheInstalledVersion) {
    using nlohmann::json;
    // The name keeps the ASCII letters and digits of the version and drops the rest: 1.2.0 becomes
    // 120, and the object becomes major1 from its JSON text. When nothing is left, as with "-.-"
    // or "è", or there is no version, the ending is "vecchia".
    const std::vector<std::pair<std::optional<json>, std::string>> cases{
        {json("1.2.0"), "skin.bak-120"},
        {json(3), "skin.bak-3"},
        {json(1.0), "skin.bak-10"},
        {json("v2 (beta)"), "skin.bak-v2beta"},
        {json::parse(R"({"major": 1})"), "skin.bak-major1"},
        {json("-.-"), "skin.bak-vecchia"},
        {json("è"), "skin.bak-vecchia"},
        {std::nullopt, "skin.bak-vecchia"},
    };
    for (const auto& [version, name] : cases) EXPECT_EQ(skin_backup_name(version), name) << name;
}

TEST_F(SkinInstall, AManifestWithoutAVersionHasNone) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"not JSON", "{\"version\": "},
        {"not an object", "[\"version\"]"},
        {"no version", "{\"files\": []}"},
    };
    // A folder that does not exist gives no version rather than an error.
    EXPECT_EQ(skin_manifest_version(temp / "nothing"), std::nullopt);
    for (const auto& [name, text] : cases) {
        temp.write("m/manifest.json", text);
        EXPECT_EQ(skin_manifest_version(temp / "m"), std::nullopt) << name;
    }
    // An explicit null is a version whose value is null, which differs from having none.
    temp.write("m/manifest.json", R"({"version": null})");
    EXPECT_EQ(skin_manifest_version(temp / "m"), nlohmann::json(nullptr));
}

TEST_F(SkinInstall, AnInstalledSkinWithoutManifestIsKeptAsOld) {
    ship("1");
    // Without a manifest the installed skin has no version to compare or to name the backup after,
    // so it is treated as different and kept under the fallback name.
    temp.write("data/skin/mine.svg", "<svg>mine</svg>");
    install();
    EXPECT_EQ(read_all(temp / "data" / "skin.bak-vecchia" / "mine.svg"), "<svg>mine</svg>");
    EXPECT_FALSE(fs::exists(installed / "mine.svg"));
}

// The shipped skin has to be checked before the installed one is moved; in the other order this
// start would leave the user with no skin at all.
TEST_F(SkinInstall, AMissingShippedSkinTouchesNothing) {
    temp.write("data/skin/manifest.json", R"({"version": "1"})");
    install();
    EXPECT_EQ(log.all(), std::vector<std::string>{"ERROR brivo_lib installazione skin: skin mancante in " +
                                                  (temp / "res" / "skin").string()});
    EXPECT_EQ(names_in(installed), std::set<std::string>{"manifest.json"});
}

TEST_F(SkinInstall, ARefusedBackupLeavesTheInstalledSkin) {
    ship("2");
    temp.write("data/skin/manifest.json", R"({"version": 1})");
    {
        // The backup is made by a rename, so failing renames stop the installation at its first
        // step, before anything new is copied. The fault ends with this block.
        fileops::ScopedFaults faults({.fail_rename = true});
        install();
    }
    EXPECT_EQ(log.all(), std::vector<std::string>{"ERROR brivo_lib installazione skin: Input/output error (os error 5)"});
    EXPECT_EQ(names_in(installed), std::set<std::string>{"manifest.json"});

    // A plain file where the backup goes is not removed, so the backup fails too.
    temp.write("data/skin.bak-1", "a file of the user's");
    // Renames work again here, so this failure comes from the file system: a folder cannot be
    // renamed over a plain file.
    install();
    EXPECT_EQ(read_all(temp / "data" / "skin.bak-1"), "a file of the user's");
    EXPECT_EQ(names_in(installed), std::set<std::string>{"manifest.json"});
    EXPECT_TRUE(log.has("ERROR brivo_lib installazione skin: Not a directory (os error 20)"));
}

TEST_F(SkinInstall, ALinkWhereTheBackupGoesIsRemovedItself) {
    ship("2");
    temp.write("data/skin/manifest.json", R"({"version": 1})");
    temp.write("kept/precious.svg", "<svg>precious</svg>");
    // The old backup name leads to a folder elsewhere. Clearing it must remove the link without
    // following it, or precious.svg would be deleted.
    fs::create_directory_symlink(temp / "kept", temp / "data" / "skin.bak-1");
    install();
    EXPECT_EQ(read_all(temp / "kept" / "precious.svg"), "<svg>precious</svg>");
    EXPECT_FALSE(fs::is_symlink(temp / "data" / "skin.bak-1"));
    EXPECT_EQ(read_all(temp / "data" / "skin.bak-1" / "manifest.json"), R"({"version": 1})");
}

TEST_F(SkinInstall, ACopyCutShortIsSetAsideAndRedoneAtTheNextStart) {
    ship("3");
    // The sum is the exact size of the two drawings: 14 bytes for "<svg>a 3</svg>" and 12 for
    // "<svg>b</svg>", so 26 in all and nothing for the manifest.
    const std::size_t drawings = read_all(temp / "res" / "skin" / "a.svg").size() + read_all(temp / "res" / "skin" / "b.svg").size();
    {
        // Room for the drawings only: the manifest, copied last, is cut short.
        fileops::ScopedFaults faults({.write_budget = drawings});
        install();
    }
    EXPECT_TRUE(log.has("ERROR brivo_lib installazione skin: Input/output error (os error 5)"));
    EXPECT_EQ(read_all(installed / "a.svg"), "<svg>a 3</svg>");
    EXPECT_EQ(read_all(installed / "b.svg"), "<svg>b</svg>");
    // Because the manifest is written last, a readable version marks a complete copy. The next
    // start finds none here, so it sets the partial skin aside and copies again.
    EXPECT_EQ(skin_manifest_version(installed), std::nullopt);

    install();
    EXPECT_TRUE(fs::is_directory(temp / "data" / "skin.bak-vecchia"));
    EXPECT_EQ(skin_manifest_version(installed), nlohmann::json(3));
}

}  // namespace
}  // namespace brivo::app
