// The archive's memory of the watched folder.
#include "archive_fixture.h"
#include "common/text.h"
#include "store/watch_seen.h"

#include <limits>

namespace brivo::testing {
namespace {

using WatchSeenTest = ArchiveTest;

constexpr std::uint64_t kTooBig = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;

TEST_F(WatchSeenTest, AFileIsKnownOnlyWhilePathSizeAndMtimeAllMatch) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/a.pdf", 10, 100, store::WatchSeenDecision::Asked).has_value());
    EXPECT_EQ(store::watch_seen_known(*store, "/d/a.pdf", 10, 100), true);
    EXPECT_EQ(store::watch_seen_known(*store, "/d/a.pdf", 11, 100), false);
    EXPECT_EQ(store::watch_seen_known(*store, "/d/a.pdf", 10, 101), false);
    EXPECT_EQ(store::watch_seen_known(*store, "/d/b.pdf", 10, 100), false);
}

TEST_F(WatchSeenTest, ADecisionReplacesThePathsRowWhateverItHeld) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/a.pdf", 10, 100, store::WatchSeenDecision::Asked).has_value());
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/a.pdf", 12, 200, store::WatchSeenDecision::Declined).has_value());
    EXPECT_EQ(db.text("SELECT path || ' ' || size || ' ' || mtime || ' ' || decision FROM watch_seen"),
              "/d/a.pdf 12 200 declined");
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 1);
}

TEST_F(WatchSeenTest, TheBaselineKeepsTheRowOfAnUnchangedFileAndRewritesAChangedOne) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/same.pdf", 1, 1, store::WatchSeenDecision::Declined).has_value());
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/changed.pdf", 1, 1, store::WatchSeenDecision::Accepted).has_value());
    db.exec("UPDATE watch_seen SET seen_at = '2020-01-01 00:00:00'");
    const std::vector<store::SeenFile> files{{"/d/same.pdf", 1, 1}, {"/d/changed.pdf", 2, 1}, {"/d/new.pdf", 3, 3}};
    ASSERT_TRUE(store::insert_watch_baseline(*store, files).has_value());
    EXPECT_EQ(db.column("SELECT path || ' ' || decision || ' ' || seen_at FROM watch_seen "
                        "WHERE seen_at = '2020-01-01 00:00:00' ORDER BY path"),
              std::vector<std::string>{"/d/same.pdf declined 2020-01-01 00:00:00"});
    EXPECT_EQ(db.column("SELECT path || ' ' || size || ' ' || decision FROM watch_seen "
                        "WHERE seen_at <> '2020-01-01 00:00:00' ORDER BY path"),
              (std::vector<std::string>{"/d/changed.pdf 2 baseline", "/d/new.pdf 3 baseline"}));
}

TEST_F(WatchSeenTest, APathThatIsNotUtf8IsStoredWithReplacementCharacters) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/x\xff.pdf", 1, 1, store::WatchSeenDecision::Asked).has_value());
    EXPECT_EQ(db.text("SELECT path FROM watch_seen"), "/d/x\xEF\xBF\xBD.pdf");
    EXPECT_EQ(store::watch_seen_known(*store, "/d/x\xff.pdf", 1, 1), true);
}

TEST_F(WatchSeenTest, ASizeBeyondTheSignedRangeIsRefusedBeforeTheArchiveIsTouched) {
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        ScopedUiLanguage scoped(language);
        const std::string expected =
            language == UiLanguage::Italian ? "Dimensione del file non valida." : "Invalid file size.";
        auto known = store::watch_seen_known(*store, "/d/a.pdf", kTooBig, 1);
        ASSERT_FALSE(known.has_value());
        EXPECT_EQ(known.error().kind, store::StoreErrorKind::Message);
        EXPECT_EQ(known.error().text, expected);
        auto inserted = store::insert_watch_seen(*store, "/d/a.pdf", kTooBig, 1, store::WatchSeenDecision::Asked);
        ASSERT_FALSE(inserted.has_value());
        EXPECT_EQ(inserted.error().text, expected);
        const std::vector<store::SeenFile> files{{"/d/ok.pdf", 1, 1}, {"/d/big.pdf", kTooBig, 1}};
        auto baseline = store::insert_watch_baseline(*store, files);
        ASSERT_FALSE(baseline.has_value());
        EXPECT_EQ(baseline.error().text, expected);
    }
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 0);
}

TEST_F(WatchSeenTest, AFailedBaselineLeavesNothingBehind) {
    // A second writer holding the write lock makes BEGIN IMMEDIATE fail.
    db.exec("PRAGMA busy_timeout = 0");
    db.exec("BEGIN IMMEDIATE");
    const std::vector<store::SeenFile> files{{"/d/a.pdf", 1, 1}};
    auto baseline = store::insert_watch_baseline(*store, files);
    db.exec("ROLLBACK");
    ASSERT_FALSE(baseline.has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 0);
    ASSERT_TRUE(insert_watch_baseline(*store, files).has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 1);
}

}  // namespace
}  // namespace brivo::testing
