/*
 * Checks how a free file name is found by counting through numbered candidates, and how a file is
 * created under such a name or moved to it. A candidate function turns a number, starting at 1,
 * into a path; the search asks for one after another until a name is free or the limit is reached.
 * The same search tests run over three naming schemes, each with its own check for a free name.
 * Creating and setting aside are then tested on real files, with injected faults for the failures.
 */
#include "common/fileops.h"
#include "common/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace brivo::inline common {
namespace {

// The path is captured by value because callers pass temporaries such as dir / "x.pdf", which are
// gone before the candidate is called.
NameCandidate bak_of(const fs::path& p) {
    return [p](int n) { return bak_candidate(p, n); };
}
NameCandidate rovinato_of(const fs::path& p) {
    return [p](int n) { return tagged_candidate(p, "rovinato", n); };
}
NameCandidate underscore_of(const fs::path& p) {
    return [p](int n) { return underscore_candidate(p, n); };
}

TEST(CandidateTest, TheThreeSchemes) {
    struct Case {
        fs::path got;
        const char* expected;
    };
    // The schemes differ at number 1: bak leaves the number out, the tagged form writes it, and
    // underscore gives the plain name itself. Underscore puts the number before the last extension
    // only, so report.final.pdf becomes report.final_3.pdf.
    const Case cases[] = {
        {bak_candidate("/d/config.json", 1), "/d/config.json.bak"},
        {bak_candidate("/d/config.json", 2), "/d/config.json.bak-2"},
        {bak_candidate("/d/config.json", 999), "/d/config.json.bak-999"},
        {tagged_candidate("/d/brivo.db", "rovinato", 1), "/d/brivo.db.rovinato-1"},
        {tagged_candidate("/d/brivo.db", "rovinato", 42), "/d/brivo.db.rovinato-42"},
        {underscore_candidate("/d/x.pdf", 1), "/d/x.pdf"},
        {underscore_candidate("/d/x.pdf", 2), "/d/x_2.pdf"},
        {underscore_candidate("/d/x.pdf", 999), "/d/x_999.pdf"},
        {underscore_candidate("/d/report.final.pdf", 3), "/d/report.final_3.pdf"},
        {underscore_candidate("/d/Promemoria Brivo.ics", 2), "/d/Promemoria Brivo_2.ics"},
        {underscore_candidate("/d/noext", 2), "/d/noext_2"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, fs::path(c.expected));
}

// Each scheme with its free test, its first name and a name in the middle.
struct SchemeCase {
    const char* name;
    const char* file;
    NameCandidate (*scheme)(const fs::path&);
    // Decides whether a candidate counts as free. The two functions used here differ on dangling
    // links.
    bool (*is_free)(const fs::path&);
    const char* first;
    // The name for number 3, expected when 1 and 2 are taken.
    const char* third;
    // The name for number 999, the highest the search may give.
    const char* last;
};

class SchemeTest : public ::testing::TestWithParam<SchemeCase> {
protected:
    testing::TempDir dir;
    NameCandidate candidate() const { return GetParam().scheme(dir / GetParam().file); }
    std::optional<fs::path> first_free() const {
        return first_free_name(candidate(), 999, GetParam().is_free);
    }
    // Occupies the candidates from and to included with empty files. Only the file name is passed
    // on, because dir.write puts it in the folder itself.
    void take(int from, int to) {
        for (int n = from; n <= to; ++n) dir.write(candidate()(n).filename().string(), "");
    }
};

TEST_P(SchemeTest, StartsAtTheFirstName) {
    EXPECT_EQ(first_free(), dir / GetParam().first);
}

TEST_P(SchemeTest, FillsAGapFirst) {
    take(1, 2);
    // Number 3 stays free between two taken runs; a search that continued after the highest number
    // would give 10.
    take(4, 9);
    EXPECT_EQ(first_free(), dir / GetParam().third);
}

TEST_P(SchemeTest, ReachesNumber999AndNoFurther) {
    take(1, 998);
    EXPECT_EQ(first_free(), dir / GetParam().last);
    // The limit is inclusive: 999 was still given above, and once it is taken there is no result
    // instead of a number 1000.
    take(999, 999);
    EXPECT_EQ(first_free(), std::nullopt);
}

TEST_P(SchemeTest, AFolderTakesTheName) {
    // A check that looked for regular files only would offer this name.
    fs::create_directory(dir / GetParam().first);
    EXPECT_NE(first_free(), dir / GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeTest,
    ::testing::Values(
        SchemeCase{"ConfigBak", "config.json", bak_of, stat_fails, "config.json.bak", "config.json.bak-3",
                   "config.json.bak-999"},
        SchemeCase{"Rovinato", "brivo.db", rovinato_of, stat_fails, "brivo.db.rovinato-1",
                   "brivo.db.rovinato-3", "brivo.db.rovinato-999"},
        SchemeCase{"Underscore", "x.pdf", underscore_of, name_is_free, "x.pdf", "x_3.pdf", "x_999.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeNameTest, ADanglingLinkIsTakenForLstatAndFreeForStat) {
    testing::TempDir dir;
    // stat follows the link and fails on the missing target, while lstat finds the link itself.
    fs::create_symlink(dir / "nowhere", dir / "config.json.bak");
    EXPECT_FALSE(name_is_free(dir / "config.json.bak"));
    EXPECT_TRUE(stat_fails(dir / "config.json.bak"));
    // Called without a check of its own, the search treats the link as taken and goes on to number
    // 2.
    EXPECT_EQ(first_free_name(bak_of(dir / "config.json"), 999), dir / "config.json.bak-2");
}

class CreateFirstFreeTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Closes the descriptor at once but leaves the file, so the next call finds the name taken. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value; a failure
    // gives an empty path.
    fs::path create(const char* name = "x.pdf") {
        auto created = create_first_free(underscore_of(dir / name), 999);
        EXPECT_TRUE(created) << created.error().text();
        if (!created) return {};
        ::close(created->fd);
        return created->path;
    }
};

TEST_F(CreateFirstFreeTest, ThreeRequestsGiveThreeNames) {
    EXPECT_EQ(create(), dir / "x.pdf");
    EXPECT_EQ(create(), dir / "x_2.pdf");
    EXPECT_EQ(create(), dir / "x_3.pdf");
}

TEST_F(CreateFirstFreeTest, FillsAGap) {
    dir.write("x.pdf", "");
    dir.write("x_3.pdf", "");
    EXPECT_EQ(create(), dir / "x_2.pdf");
}

TEST_F(CreateFirstFreeTest, ADanglingLinkCountsAsTakenAndItsTargetIsNotCreated) {
    fs::create_symlink(dir / "target.pdf", dir / "x.pdf");
    EXPECT_EQ(create(), dir / "x_2.pdf");
    // Creating through the link would have made this file under a name that nobody asked for.
    EXPECT_FALSE(fs::exists(dir / "target.pdf"));
}

TEST_F(CreateFirstFreeTest, EveryNameTakenGivesTheItalianError) {
    for (int n = 1; n <= 999; ++n) dir.write(underscore_candidate(dir / "x.pdf", n).filename().string(), "");
    auto created = create_first_free(underscore_of(dir / "x.pdf"), 999);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), "troppi file con lo stesso nome");
}

TEST_F(CreateFirstFreeTest, AnotherFailureStopsAtOnce) {
    dir.write("x.pdf", "");
    // Only a taken name may move the search on. A refusal such as EACCES would probably meet all
    // 999 names, and counting through them would hide the real cause.
    fileops::ScopedFaults faults({.fail_open_create = true, .error = EACCES});
    auto created = create_first_free(underscore_of(dir / "x.pdf"), 999);
    ASSERT_FALSE(created);
    // Not "troppi file con lo stesso nome": the search ended at the first failure.
    EXPECT_EQ(created.error().code, EACCES);
}

TEST_F(CreateFirstFreeTest, AMissingFolderIsReportedNotSearched) {
    // The folder is missing for each number alike, so the first ENOENT is the answer.
    auto created = create_first_free(underscore_of(dir / "missing" / "x.pdf"), 999);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, ENOENT);
}

class SetAsideTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path config = dir.write("config.json", "damaged");
};

TEST_F(SetAsideTest, MovesTheFileToTheFirstFreeName) {
    // An earlier copy must survive, so the damaged file has to go to number 2.
    dir.write("config.json.bak", "older");
    auto moved = set_aside(config, bak_of(config), 999);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, dir / "config.json.bak-2");
    EXPECT_EQ(testing::read_all(*moved), "damaged");
    EXPECT_EQ(testing::read_all(dir / "config.json.bak"), "older");
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(SetAsideTest, NoFreeNameLeavesTheFile) {
    for (int n = 1; n <= 3; ++n) dir.write(bak_candidate(config, n).filename().string(), "");
    // Fills the names up to the limit of 3 passed below, so the search fails before a rename and
    // the file stays where it is.
    auto moved = set_aside(config, bak_of(config), 3);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text(), "no free name");
    EXPECT_EQ(testing::read_all(config), "damaged");
}

TEST_F(SetAsideTest, AFailedRenameLeavesTheFile) {
    // A name is found here but the move fails: the original must keep its content and the chosen
    // name must not be left behind.
    fileops::ScopedFaults faults({.fail_rename = true});
    auto moved = set_aside(config, bak_of(config), 999);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, EIO);
    EXPECT_EQ(testing::read_all(config), "damaged");
    EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
}

}  // namespace
}  // namespace brivo::common
