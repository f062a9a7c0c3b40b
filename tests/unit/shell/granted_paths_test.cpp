// The granted-paths registry: component equality, folder prefixes that hold only
// while the folder exists, first-grant order and the 20000 limit.
#include "shell/granted_paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brivo {
namespace {

class GrantedPathsTest : public ::testing::Test {
protected:
    void SetUp() override { clear_granted_paths_for_tests(); }
    void TearDown() override { clear_granted_paths_for_tests(); }
};

TEST_F(GrantedPathsTest, PathsEqualByTheirComponents) {
    grant_paths({"/a/b.pdf"});
    for (const char* same : {"/a/b.pdf", "/a//b.pdf", "/a/./b.pdf", "/a/b.pdf/"}) {
        EXPECT_TRUE(is_path_granted(same)) << same;
    }
    for (const char* other : {"/a/B.pdf", "/a/b.pdf/c", "/a/c/../b.pdf", "/a"}) {
        EXPECT_FALSE(is_path_granted(other)) << other;
    }
}

TEST_F(GrantedPathsTest, AGrantedFolderGrantsWhatLiesBelowWhileItIsAFolder) {
    testing::TempDir dir;
    const auto docs = dir / "docs";
    std::filesystem::create_directories(docs / "sub");
    grant_paths({docs.string() + "/"});
    EXPECT_TRUE(is_path_granted((docs / "a.pdf").string()));
    EXPECT_TRUE(is_path_granted((docs / "sub" / "b.pdf").string()));
    EXPECT_FALSE(is_path_granted(dir.path().string() + "/docs2/a.pdf"));
    std::filesystem::remove_all(docs);
    dir.write("docs", "now a file");
    EXPECT_FALSE(is_path_granted((docs / "a.pdf").string()));
    EXPECT_TRUE(is_path_granted(docs.string()));
}

TEST_F(GrantedPathsTest, AGrantedFileGrantsOnlyItself) {
    testing::TempDir dir;
    const auto file = dir.write("a.pdf", "%PDF");
    grant_paths({file.string()});
    EXPECT_FALSE(is_path_granted((file / "b").string()));
}

TEST_F(GrantedPathsTest, TheLimitDropsTheOldestAndRegrantingKeepsThePlace) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20001; ++i) paths.push_back("/g/" + std::to_string(i));
    grant_paths(paths);  // one call with 20001 new paths keeps the last 20000
    EXPECT_FALSE(is_path_granted("/g/0"));
    EXPECT_TRUE(is_path_granted("/g/1"));
    EXPECT_TRUE(is_path_granted("/g/20000"));
    grant_paths({"/g/1"});  // already there: nothing removed, not made newer
    EXPECT_TRUE(is_path_granted("/g/2"));
    grant_paths({"/g/new"});  // the oldest, /g/1, goes
    EXPECT_FALSE(is_path_granted("/g/1"));
    EXPECT_TRUE(is_path_granted("/g/2"));
    EXPECT_TRUE(is_path_granted("/g/new"));
}

}  // namespace
}  // namespace brivo

namespace brivo {
namespace {

TEST_F(GrantedPathsTest, APathWithADotDotComponentIsNeverGranted) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "docs");
    grant_paths({(dir / "docs").string(), "/etc/../etc/passwd"});
    EXPECT_FALSE(is_path_granted((dir / "docs").string() + "/../../etc/passwd"));
    EXPECT_FALSE(is_path_granted((dir / "docs").string() + "/sub/../a.pdf"));
    EXPECT_FALSE(is_path_granted("/etc/../etc/passwd"));  // even when granted as such
    EXPECT_TRUE(is_path_granted((dir / "docs").string() + "/..a.pdf"));  // a name, not a component
}

TEST_F(GrantedPathsTest, TheShownTextOfADroppedNameThatIsNotUtf8LeadsBackToItsBytes) {
    const std::string raw = "/in/bolletta\xff.pdf";
    grant_dropped_paths({raw, "/in/plain.pdf"});
    EXPECT_EQ(dropped_path_bytes("/in/bolletta\uFFFD.pdf"), raw);
    EXPECT_TRUE(is_path_granted(dropped_path_bytes("/in/bolletta\uFFFD.pdf")));
    EXPECT_EQ(dropped_path_bytes("/in/plain.pdf"), "/in/plain.pdf");
    // A text the shell never handed out stays itself, and is not granted.
    EXPECT_EQ(dropped_path_bytes("/in/altro\uFFFD.pdf"), "/in/altro\uFFFD.pdf");
    EXPECT_FALSE(is_path_granted("/in/altro\uFFFD.pdf"));
    EXPECT_FALSE(is_path_granted("/in/bolletta\uFFFD.pdf"));
}

}  // namespace
}  // namespace brivo
