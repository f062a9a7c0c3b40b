// The granted-paths registry: component equality, folder prefixes that hold only
// while the folder exists, first-grant order and the 20000 limit.
#include "shell/granted_paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brivo::shell {
namespace {

// The registry is shared by the whole process, so it is emptied on both sides of each test:
// before, so that earlier grants cannot make a check pass, and after, so that none are left
// behind.
class GrantedPathsTest : public ::testing::Test {
protected:
    void SetUp() override { clear_granted_paths_for_tests(); }
    void TearDown() override { clear_granted_paths_for_tests(); }
};

// Doubled slashes, "." and a slash at the end vanish when a path is split into components, so
// those spellings are equal.
TEST_F(GrantedPathsTest, PathsEqualByTheirComponents) {
    grant_paths({"/a/b.pdf"});
    for (const char* same : {"/a/b.pdf", "/a//b.pdf", "/a/./b.pdf", "/a/b.pdf/"}) {
        EXPECT_TRUE(is_path_granted(same)) << same;
    }
    // Case counts, a parent gains nothing from its child, and "/a/c/../b.pdf" is not folded into
    // "/a/b.pdf". "/a/b.pdf/c" would need /a/b.pdf to be a folder on disk.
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
    // "docs2" begins with the text "docs" but is another component; a plain string prefix test
    // would let it through.
    EXPECT_FALSE(is_path_granted(dir.path().string() + "/docs2/a.pdf"));
    // The same name is now a file. What lies below it is refused, while the path itself still
    // matches by equality, so the kind is looked up on disk at each question and not remembered
    // from the grant.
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

// Places in the queue follow the first grant only. With the registry full, granting a known path
// again neither pushes another out nor moves that path to the back.
TEST_F(GrantedPathsTest, TheLimitDropsTheOldestAndRegrantingKeepsThePlace) {
    std::vector<std::string> paths;
    // Counting from 0 to 20000 gives 20001 paths, one over the limit, so /g/0 is the only one
    // dropped and /g/1 becomes the oldest.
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
}  // namespace brivo::shell

namespace brivo::shell {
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

// The byte 0xff cannot occur in UTF-8, so the page is shown U+FFFD in its place. The grant belongs
// to the raw bytes: a path coming back from the page must go through dropped_path_bytes before
// is_path_granted, since the shown text alone is not granted.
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
}  // namespace brivo::shell

namespace brivo::shell {
namespace {

// G a granted folder, F a granted file, O a folder outside every grant; links made
// inside G point out of it, at itself, or nowhere.
class GrantedLinksTest : public GrantedPathsTest {
protected:
    // The base SetUp empties the registry first; run later, it would wipe the grants made here.
    // The grants come last, when the folders and links already exist. L and FL.pdf are links
    // granted in their own right, unlike the links inside G.
    void SetUp() override {
        GrantedPathsTest::SetUp();
        namespace fs = std::filesystem;
        G = (dir / "G").string();
        O = (dir / "O").string();
        F = (dir / "F.pdf").string();
        fs::create_directories(G + "/sub");
        fs::create_directories(O);
        dir.write("O/s.pdf", "%PDF");
        dir.write("F.pdf", "%PDF");
        fs::create_directory_symlink(O, G + "/l");
        fs::create_symlink(O + "/s.pdf", G + "/s.pdf");
        // A relative link target counts from the folder that holds the link, so this one leads to
        // the parent of G.
        fs::create_directory_symlink("..", G + "/u");
        fs::create_directory_symlink("/", G + "/r");
        fs::create_symlink(G + "/loop", G + "/loop");
        // The target would lie inside G but does not exist. The link is refused even so, whereas a
        // plain missing name such as G/new.pdf is granted.
        fs::create_symlink(G + "/nothing.pdf", G + "/d.pdf");
        fs::create_directory_symlink(G + "/sub", G + "/in");
        fs::create_directory_symlink(G + "/sub", (dir / "L").string());
        fs::create_symlink(O + "/s.pdf", (dir / "FL.pdf").string());
        grant_paths({G, F, (dir / "L").string(), (dir / "FL.pdf").string()});
    }

    testing::TempDir dir;
    std::string G, O, F;
};

TEST_F(GrantedLinksTest, OnlyWhatReallyLiesInsideAGrantedFolderIsGranted) {
    // The path with a NUL is built with its length, 8; without it the string would stop at "/a",
    // which is a granted path. The two with a space show that names are not trimmed before they
    // are compared.
    const std::string refused[] = {
        G + "/../O/s.pdf", G + "/a/../../O/s.pdf", G + "/..", F + "/../s.pdf",
        G + "/l/s.pdf",         // l -> O
        G + "/s.pdf",           // a link to O/s.pdf
        G + "/u/x.pdf",         // u -> ..
        G + "/r/etc/hostname",  // r -> /
        G + "/loop/x",          // a link to itself
        G + "/d.pdf",           // dangling
        G + std::string("/a\0b.pdf", 8), F + " ", " " + F,
    };
    for (const auto& path : refused) EXPECT_FALSE(is_path_granted(path)) << path;
    // Most of these files do not exist: a path not yet created is granted when the folder it would
    // be made in really lies inside a grant. FL.pdf leads out to O yet passes, because the link
    // itself was granted.
    const std::string granted[] = {
        G + "/sub/a.pdf", G + "/new.pdf", G + "/newdir/new.pdf", G + "//a.pdf", G + "/./a.pdf",
        G + "/in/a.pdf",  // in -> G/sub
        (dir / "L").string() + "/a.pdf", F, (dir / "FL.pdf").string(),
    };
    for (const auto& path : granted) EXPECT_TRUE(is_path_granted(path)) << path;
}

// Being a link is not what refuses G here, since L is one and works. The difference is that G led
// elsewhere when it was granted, so the text of the path still matches but the place does not.
// Both a missing file and one that exists in O are refused.
TEST_F(GrantedLinksTest, AFolderSwappedForALinkElsewhereGrantsNothingBelowIt) {
    namespace fs = std::filesystem;
    fs::rename(G, (dir / "G-old").string());
    fs::create_directory_symlink(O, G);
    EXPECT_FALSE(is_path_granted(G + "/x.pdf"));
    EXPECT_FALSE(is_path_granted(G + "/s.pdf"));
}

}  // namespace
}  // namespace brivo::shell
