// The archive's memory of the watched folder.
#include "archive_fixture.h"
#include "common/text.h"
#include "store/history.h"
#include "store/internal/sqlite.h"
#include "store/internal/watch_seen_sql.h"
#include "store/watch_seen.h"

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <limits>

namespace brivo::testing {
namespace {

using WatchSeenTest = ArchiveTest;

// 2^63, the first size that does not fit SQLite's signed 64-bit integers. The cast comes before
// the addition because adding 1 to the signed maximum would overflow.
constexpr std::uint64_t kTooBig = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;

// A document of a tidy-up on record, from `source` (stored as given).
void tidied(RawDb& db, const std::string& source, std::uint64_t size, bool on_stick = false, bool undone = false) {
    // Inserted first, so that `max(id)` in the next statement finds this operation for the
    // document.
    db.exec("INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'fatture', '/x', 'm')");
    // `source` goes between single quotes unescaped, so it must not contain one. `undone` sets the
    // document's `removed_at` and leaves the operation itself unmarked.
    db.exec(fmt::format("INSERT INTO documents (operation_id, source_path, source_on_stick, dest_name, sha256, size, "
                        "category, removed_at) VALUES ((SELECT max(id) FROM operations), '{}', {}, 'a.pdf', 'ab', {}, "
                        "'fatture', {})",
                        source, on_stick ? 1 : 0, size, undone ? "'2026-01-02 10:00:00'" : "NULL"));
}

// How the store's own connection would run `sql`: one line per step of the plan.
std::vector<std::string> query_plan(store::Store& store, std::string_view sql) {
    // Declared before the statement, so it is destroyed after it and the connection stays held
    // while the plan is read.
    store::LockedStore locked = store::StoreAccess::lock(store);
    // EXPLAIN QUERY PLAN describes the statement without running it, so the parameters can stay
    // unbound and the settling statement changes no row.
    auto statement = store::Statement::prepare(locked.db(), fmt::format("EXPLAIN QUERY PLAN {}", sql));
    // A failure comes back as the one line of the plan: the caller's search for the index step
    // then fails and prints the reason.
    if (!statement) return {"prepare: " + statement.error().text};
    std::vector<std::string> plan;
    while (true) {
        // Two answers in one: the outer value says whether the step worked, the inner one whether
        // there is a row. No row means the plan is complete.
        auto stepped = statement->step();
        if (!stepped) return {"step: " + stepped.error().text};
        if (!*stepped) return plan;
        // Column 3, counted from 0, holds the readable description of the step.
        auto detail = statement->row().text(3);
        plan.push_back(detail ? *detail : "?");
    }
}

// The watched folder asks after the tidy-ups of every file it sees, and the clear
// after those of every open row: each finds them through the index of the
// documents' sources, so its cost does not grow with the documents on record.
TEST_F(WatchSeenTest, TheTidyUpsOfAWatchedFileAreFoundThroughTheIndexOfSources) {
    using ::testing::Contains;
    using ::testing::HasSubstr;
    using ::testing::Not;
    for (std::string_view sql : {store::WATCH_SEEN_LOOKUP_SQL, store::SETTLE_TIDIED_WATCH_FILES_SQL}) {
        const auto plan = query_plan(*store, sql);
        const std::string shown = fmt::format("{}\n{}", sql, fmt::join(plan, "\n"));
        // This is SQLite's own wording. COVERING means the index alone answers the query without
        // reading the table, and the three equalities mean that all of source, flag and size
        // narrow the search. Renaming the index or reordering its columns changes the text and
        // fails the test.
        EXPECT_THAT(plan, Contains(HasSubstr("SEARCH documents USING COVERING INDEX documents_source "
                                             "(source_path=? AND source_on_stick=? AND size=?)")))
            << shown;
        // Finding one indexed step is not enough, as another step of the same plan could still
        // read the whole table.
        EXPECT_THAT(plan, Not(Contains(HasSubstr("SCAN documents")))) << shown;
    }
}

// Baseline and Declined settle a file by themselves. Asked and Accepted leave it open until a
// document with the same source and size is on record, and an undone one still counts. `older.pdf`
// was seen with size 10 but its document has size 9, so it stays open.
TEST_F(WatchSeenTest, AFilesStateComesFromTheRowOfItUnchangedAndFromTheTidyUpsOnRecord) {
    using enum store::WatchSeenDecision;
    using State = store::WatchSeenState;
    const struct {
        const char* path;
        store::WatchSeenDecision decision;
        State state;
    } cases[] = {
        {"/d/base.pdf", Baseline, State::Settled},
        {"/d/no.pdf", Declined, State::Settled},
        {"/d/asked.pdf", Asked, State::Open},
        {"/d/yes.pdf", Accepted, State::Open},
        {"/d/tidied.pdf", Accepted, State::Settled},
        {"/d/by-hand.pdf", Asked, State::Settled},     // dragged onto the pet, tidied, then undone
        {"/d/older.pdf", Accepted, State::Open},       // a tidy-up on record of another file of that name
    };
    for (const auto& c : cases) ASSERT_TRUE(store::insert_watch_seen(*store, c.path, 10, 100, c.decision).has_value());
    tidied(db, "/d/tidied.pdf", 10);
    tidied(db, "/d/by-hand.pdf", 10, false, true);
    tidied(db, "/d/older.pdf", 9);
    for (const auto& c : cases) EXPECT_EQ(store::watch_seen_state(*store, c.path, 10, 100), c.state) << c.path;
    // Only the file unchanged has its row.
    EXPECT_EQ(store::watch_seen_state(*store, "/d/no.pdf", 11, 100), State::Unknown);
    EXPECT_EQ(store::watch_seen_state(*store, "/d/no.pdf", 10, 101), State::Unknown);
    // A path without a row gives the same answer as a changed file.
    EXPECT_EQ(store::watch_seen_state(*store, "/d/b.pdf", 10, 100), State::Unknown);
}

// Clearing the history takes away the tidy-ups that settled these files: each
// file it had settled stays settled, on a portable copy too; the others keep
// their rows as they were.
TEST_F(WatchSeenTest, ClearingTheHistoryLeavesSettledWhatItsTidyUpsHadSettled) {
    using enum store::WatchSeenDecision;
    using State = store::WatchSeenState;
    // A second store on the same database file, with `/stick` as its root. Rows written through
    // `db` are therefore visible to it, and what it changes can be read back through `db`.
    auto portable = open_test_store(dir / "brivo.db", "/stick");
    const struct {
        const char* path;
        store::WatchSeenDecision decision;
        // The decision expected in the row after the clear. It is checked beside the state,
        // because a row can be settled by its own decision or by a document, and here the
        // documents are gone.
        const char* row_after;
        State state_after;
    } cases[] = {
        {"/d/yes.pdf", Accepted, "tidied", State::Settled},
        {"/d/by-hand.pdf", Asked, "tidied", State::Settled},     // dragged onto the pet after its question
        {"/d/undone.pdf", Accepted, "tidied", State::Settled},   // tidied, then undone
        {"/stick/in/a.pdf", Accepted, "tidied", State::Settled},
        {"/stick//in/./b.pdf", Accepted, "tidied", State::Settled},  // stored as in/b.pdf
        {"/sticky/c.pdf", Asked, "tidied", State::Settled},          // not under the root: stored whole
        {"/stick/in/d.pdf", Accepted, "accepted", State::Open},      // on record whole, not as under the root
        {"/d/open.pdf", Asked, "asked", State::Open},
        {"/d/cancelled.pdf", Accepted, "accepted", State::Open},
        {"/d/older.pdf", Accepted, "accepted", State::Open},     // a tidy-up of another file of that name
        {"/d/no.pdf", Declined, "declined", State::Settled},
        {"/d/base.pdf", Baseline, "baseline", State::Settled},
    };
    // `watch_seen` keeps each path whole, even below the root, and the check after the clear looks
    // the rows up by that same text.
    for (const auto& c : cases) ASSERT_TRUE(store::insert_watch_seen(*portable, c.path, 10, 100, c.decision).has_value());
    tidied(db, "/d/yes.pdf", 10);
    tidied(db, "/d/by-hand.pdf", 10);
    tidied(db, "/d/undone.pdf", 10, false, true);
    tidied(db, "in/a.pdf", 10, true);
    // Matches `/stick//in/./b.pdf`, because the doubled slash and the dot component disappear when
    // the path is turned into its stored text.
    tidied(db, "in/b.pdf", 10, true);
    tidied(db, "/sticky/c.pdf", 10);
    // Stored whole and without the flag, while the portable store looks for `in/d.pdf` with the
    // flag set. The two do not match, so this row must stay accepted.
    tidied(db, "/stick/in/d.pdf", 10);
    tidied(db, "/d/older.pdf", 9);
    // This document does match its row, yet the row must stay declined: the clear rewrites open
    // rows and leaves the settled ones alone.
    tidied(db, "/d/no.pdf", 10);

    // The rows have to be settled while the documents still exist, since the match against their
    // source and size is what tells which files were tidied.
    ASSERT_TRUE(store::clear_history_task(*portable).has_value());
    // With no document left, the states checked below can come from the `watch_seen` rows alone.
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents"), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(db.text(fmt::format("SELECT decision FROM watch_seen WHERE path = '{}'", c.path)), c.row_after)
            << c.path;
        EXPECT_EQ(store::watch_seen_state(*portable, c.path, 10, 100), c.state_after) << c.path;
    }
    // A new version of a tidied file is news again.
    EXPECT_EQ(store::watch_seen_state(*portable, "/d/yes.pdf", 10, 101), State::Unknown);
}

// The preview's "Annulla" after "Riordina" settles the files it was given as
// declined, only while unchanged and only where "Riordina" was the answer.
TEST_F(WatchSeenTest, ACancelledTidyUpSettlesTheFilesRiordinaWasGivenFor) {
    using enum store::WatchSeenDecision;
    for (const auto& [path, decision] : std::vector<std::pair<const char*, store::WatchSeenDecision>>{
             {"/d/yes.pdf", Accepted}, {"/d/changed.pdf", Accepted}, {"/d/asked.pdf", Asked}, {"/d/base.pdf", Baseline}})
        ASSERT_TRUE(store::insert_watch_seen(*store, path, 10, 100, decision).has_value());
    // Each entry but the first must change nothing: `changed.pdf` has modification time 101
    // against the 100 on record, `asked.pdf` and `base.pdf` match but were not accepted, and
    // `dropped.pdf` has no row.
    const std::vector<store::SeenFile> cancelled{
        {"/d/yes.pdf", 10, 100}, {"/d/changed.pdf", 10, 101}, {"/d/asked.pdf", 10, 100}, {"/d/base.pdf", 10, 100},
        {"/d/dropped.pdf", 10, 100}};
    // Entries that match no row are passed over; they do not make the call fail.
    ASSERT_TRUE(store::settle_cancelled_watch_files(*store, cancelled).has_value());
    // Lists the whole table, so it would also show a row wrongly added for `dropped.pdf`.
    EXPECT_EQ(db.column("SELECT path || ' ' || decision FROM watch_seen ORDER BY path"),
              (std::vector<std::string>{"/d/asked.pdf asked", "/d/base.pdf baseline", "/d/changed.pdf accepted",
                                        "/d/yes.pdf declined"}));
    EXPECT_EQ(store::watch_seen_state(*store, "/d/yes.pdf", 10, 100), store::WatchSeenState::Settled);
}

// Both stores read the same archive and differ in their root. With `/stick` the path is looked up
// as `in/a.pdf` with the flag set and finds the document; the other store finds no document for
// it, so the file stays open there.
TEST_F(WatchSeenTest, APortableCopyFindsItsTidyUpByThePathStoredUnderItsRoot) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/stick/in/a.pdf", 10, 100, store::WatchSeenDecision::Accepted));
    tidied(db, "in/a.pdf", 10, true);
    auto portable = open_test_store(dir / "brivo.db", "/stick");
    EXPECT_EQ(store::watch_seen_state(*portable, "/stick/in/a.pdf", 10, 100), store::WatchSeenState::Settled);
    EXPECT_EQ(store::watch_seen_state(*store, "/stick/in/a.pdf", 10, 100), store::WatchSeenState::Open);
}

// A path has one row. The second decision overwrites size, time and decision together, although
// size and time differ from those of the first, and the count shows that no second row was added.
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
    // Dates both rows back, so that a row left alone can be told from one rewritten with the same
    // values: a rewrite would bring a new `seen_at`.
    db.exec("UPDATE watch_seen SET seen_at = '2020-01-01 00:00:00'");
    // `same.pdf` agrees in size and time and keeps its Declined row. `changed.pdf` differs in size
    // alone, 2 against 1, which is enough to make it a baseline row. `new.pdf` has no row yet and
    // gets one.
    const std::vector<store::SeenFile> files{{"/d/same.pdf", 1, 1}, {"/d/changed.pdf", 2, 1}, {"/d/new.pdf", 3, 3}};
    ASSERT_TRUE(store::insert_watch_baseline(*store, files).has_value());
    EXPECT_EQ(db.column("SELECT path || ' ' || decision || ' ' || seen_at FROM watch_seen "
                        "WHERE seen_at = '2020-01-01 00:00:00' ORDER BY path"),
              std::vector<std::string>{"/d/same.pdf declined 2020-01-01 00:00:00"});
    // The rest of the table: together with the query above it covers every row, since each
    // compares `seen_at` with the same old date.
    EXPECT_EQ(db.column("SELECT path || ' ' || size || ' ' || decision FROM watch_seen "
                        "WHERE seen_at <> '2020-01-01 00:00:00' ORDER BY path"),
              (std::vector<std::string>{"/d/changed.pdf 2 baseline", "/d/new.pdf 3 baseline"}));
}

// The lookup has to convert the path in the same way as the insert. Searching with the raw byte FF
// would miss the stored row and answer Unknown instead of Open.
TEST_F(WatchSeenTest, APathThatIsNotUtf8IsStoredWithReplacementCharacters) {
    ASSERT_TRUE(store::insert_watch_seen(*store, "/d/x\xff.pdf", 1, 1, store::WatchSeenDecision::Asked).has_value());
    EXPECT_EQ(db.text("SELECT path FROM watch_seen"), "/d/x\xEF\xBF\xBD.pdf");
    EXPECT_EQ(store::watch_seen_state(*store, "/d/x\xff.pdf", 1, 1), store::WatchSeenState::Open);
}

TEST_F(WatchSeenTest, ASizeBeyondTheSignedRangeIsRefusedBeforeTheArchiveIsTouched) {
    // The message follows the language of the interface, so each pass sets one language and
    // compares the text in it.
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        ScopedUiLanguage scoped(language);
        const std::string expected =
            language == UiLanguage::Italian ? "Dimensione del file non valida." : "Invalid file size.";
        // Reading is refused as well as writing: a size that cannot be stored gives an error, not
        // Unknown.
        auto known = store::watch_seen_state(*store, "/d/a.pdf", kTooBig, 1);
        ASSERT_FALSE(known.has_value());
        EXPECT_EQ(known.error().kind, store::StoreErrorKind::Message);
        EXPECT_EQ(known.error().text, expected);
        auto inserted = store::insert_watch_seen(*store, "/d/a.pdf", kTooBig, 1, store::WatchSeenDecision::Asked);
        ASSERT_FALSE(inserted.has_value());
        EXPECT_EQ(inserted.error().text, expected);
        // The valid file stands before the oversized one, so a baseline that wrote files one by
        // one as it checked them would leave `ok.pdf` behind. The count after the loop would then
        // not be 0.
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
    // Releases the write lock before the first assertion, since a failed ASSERT leaves the test at
    // once. The retry below needs the lock free too.
    db.exec("ROLLBACK");
    ASSERT_FALSE(baseline.has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 0);
    // The same files go in once the lock is free, so the failed attempt has not left the store's
    // connection inside a transaction, where a new BEGIN would be refused.
    ASSERT_TRUE(insert_watch_baseline(*store, files).has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 1);
}

}  // namespace
}  // namespace brivo::testing
