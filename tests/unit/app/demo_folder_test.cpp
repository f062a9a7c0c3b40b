/*
 * Checks how the demo's folder is prepared: prepare_demo_folder takes the folder and the user id
 * expected to own it, and returns the emptied data folder or a message for the user. The marker
 * file "Brivo.demo" decides whether an existing folder belongs to the demo, and a lock file keeps
 * a second demo out. Since preparing deletes what an earlier run left, many of the tests check
 * what must survive: foreign folders, another user's files and the targets of links.
 */
#include "app/demo_folder.h"

#include "app/internal/tree_removal.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;

TEST(DemoFolder, NewFolderGetsMarkerLockAndEmptyData) {
    TempDir temp;
    const fs::path demo = temp / "Brivo-demo";
    auto data = prepare_demo_folder(demo, ::getuid());
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, demo / "data");
    EXPECT_TRUE(fs::is_directory(*data));
    EXPECT_EQ(read_all(demo / "Brivo.demo"), "Brivo demo\n");
    EXPECT_TRUE(fs::exists(demo / "brivo.lock"));
}

// The marker makes the folder the demo's own, yet only "data" is emptied; a file beside it stays.
TEST(DemoFolder, AnEarlierRunsDataIsGone) {
    TempDir temp;
    const fs::path demo = temp / "Brivo-demo";
    temp.write("Brivo-demo/Brivo.demo", "Brivo demo\n");
    temp.write("Brivo-demo/data/config.json", "{}");
    temp.write("Brivo-demo/data/Documenti/Download/fattura.pdf", "%PDF");
    temp.write("Brivo-demo/other.txt", "kept: the folder is the demo's");
    auto data = prepare_demo_folder(demo, ::getuid());
    ASSERT_TRUE(data) << data.error();
    EXPECT_TRUE(fs::is_empty(*data));
    EXPECT_TRUE(fs::exists(demo / "other.txt"));
}

// Without the marker an existing folder is refused before anything is written, so neither a marker
// nor a lock may appear in it.
TEST(DemoFolder, ForeignContentIsRefusedAndUntouched) {
    TempDir temp;
    const fs::path demo = temp / "Brivo-demo";
    temp.write("Brivo-demo/data/tesi.docx", "mine");
    ScopedUiLanguage italian(UiLanguage::Italian);
    auto data = prepare_demo_folder(demo, ::getuid());
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), "La cartella " + demo.string() + " esiste già e non è della modalità demo: non la tocco.");
    EXPECT_EQ(read_all(demo / "data" / "tesi.docx"), "mine");
    EXPECT_FALSE(fs::exists(demo / "Brivo.demo"));
    EXPECT_FALSE(fs::exists(demo / "brivo.lock"));
}

// The marker must be a file. A directory of that name leaves the folder foreign, and it is
// refused.
TEST(DemoFolder, AFolderNamedLikeTheMarkerIsNotTheMarker) {
    TempDir temp;
    const fs::path demo = temp / "Brivo-demo";
    fs::create_directories(demo / "Brivo.demo");
    EXPECT_FALSE(prepare_demo_folder(demo, ::getuid()));
}

TEST(DemoFolder, SecondDemoFindsItOpen) {
    TempDir temp;
    // The lock taken here stays held after the call returns, so the second call in the same
    // process finds the demo open.
    ASSERT_TRUE(prepare_demo_folder(temp / "Brivo-demo", ::getuid()));
    ScopedUiLanguage english(UiLanguage::English);
    auto second = prepare_demo_folder(temp / "Brivo-demo", ::getuid());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Demo mode is already open.");
}

TEST(DemoFolder, AnotherUsersFolderIsRefused) {
    TempDir temp;
    temp.write("Brivo-demo/Brivo.demo", "Brivo demo\n");
    temp.write("Brivo-demo/data/keep", "x");
    ScopedUiLanguage english(UiLanguage::English);
    // The files belong to the user running the test, so asking for the next user id makes them
    // someone else's without needing other privileges. The marker alone is not enough to allow the
    // wipe.
    auto data = prepare_demo_folder(temp / "Brivo-demo", ::getuid() + 1);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), "Demo mode can't use " + (temp / "Brivo-demo").string() + ": it belongs to another user");
    EXPECT_TRUE(fs::exists(temp / "Brivo-demo" / "data" / "keep"));
}

// The wipe removes links as links: what they point to stays.
TEST(DemoFolder, WipeNeverFollowsLinks) {
    TempDir temp;
    const auto outside = temp.write("outside/precious.txt", "keep me");
    temp.write("Brivo-demo/Brivo.demo", "Brivo demo\n");
    fs::create_directories(temp / "Brivo-demo" / "data" / "inner");
    // One link to a directory lies a level down and one to a file lies at the top, so both kinds
    // and a nested folder are covered.
    fs::create_directory_symlink(temp / "outside", temp / "Brivo-demo" / "data" / "inner" / "to-outside");
    fs::create_symlink(outside, temp / "Brivo-demo" / "data" / "file-link");
    ASSERT_TRUE(prepare_demo_folder(temp / "Brivo-demo", ::getuid()));
    EXPECT_EQ(read_all(outside), "keep me");
    EXPECT_TRUE(fs::is_empty(temp / "Brivo-demo" / "data"));
}

// When "data" itself is a link, only the link goes and a real directory takes its place; otherwise
// the demo would write into the link's target.
TEST(DemoFolder, DataThatIsALinkIsReplacedNotFollowed) {
    TempDir temp;
    const auto outside = temp.write("outside/precious.txt", "keep me");
    temp.write("Brivo-demo/Brivo.demo", "Brivo demo\n");
    fs::create_directory_symlink(temp / "outside", temp / "Brivo-demo" / "data");
    auto data = prepare_demo_folder(temp / "Brivo-demo", ::getuid());
    ASSERT_TRUE(data) << data.error();
    EXPECT_FALSE(fs::is_symlink(*data));
    EXPECT_TRUE(fs::is_directory(*data));
    EXPECT_EQ(read_all(outside), "keep me");
}

// A path that does not exist counts as already removed, not as an error.
TEST(TreeRemoval, MissingPathIsFine) {
    TempDir temp;
    EXPECT_TRUE(remove_tree_no_follow(temp / "nothing"));
}

}  // namespace
}  // namespace brivo::app
