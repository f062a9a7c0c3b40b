/*
 * Exercises the opening of the archive at program start against real SQLite files in a temporary
 * folder. Most tests prepare the folder, call open_archive_at_start, then check three results
 * together: the store (null when the run goes on without an archive), the notice for the user and
 * the log lines. An ArchiveOpening replaces the opener, and where needed the pause between
 * attempts, so that damage, a busy database or a failed reopening can be produced on demand. The
 * files are read back too, because a damaged archive has to survive under another name and a newer
 * one has to stay as it was.
 */
#include "app/archive_at_start.h"

#include "common/fileops.h"
#include "common/log.h"
#include "common/text.h"

#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;
using testing::LogLines;
using namespace std::chrono_literals;

// Bytes without the SQLite file header, so a real opening reports that this is not a database,
// which counts as damage.
const std::string kGarbage(4096, 'x');

// Reads the schema number through its own read-only connection, so the check does not rely on the
// store under test and can run while that store is still open. Read-only mode also means a missing
// archive fails the expectation instead of being created empty.
int user_version(const fs::path& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    sqlite3_step(statement);
    const int version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

class ArchiveAtStartTest : public ::testing::Test {
protected:
    // The notices are compared as whole sentences, so the language is fixed for each test; a test
    // that wants English puts a second ScopedUiLanguage over this one.
    ScopedUiLanguage italian{UiLanguage::Italian};
    TempDir temp;
    fs::path archive() const { return temp / "brivo.db"; }
};

// With no file present the archive is created at schema 4, without a notice. No portable root is
// passed, so the store has no stick root either.
TEST_F(ArchiveAtStartTest, FreshFolderGetsAVersionTwoArchive) {
    auto opened = open_archive_at_start(temp.path(), std::nullopt);
    ASSERT_NE(opened.store, nullptr);
    EXPECT_EQ(opened.notice, std::nullopt);
    EXPECT_EQ(opened.store->stick_root(), std::nullopt);
    EXPECT_EQ(user_version(archive()), 4);
}

TEST_F(ArchiveAtStartTest, ThePortableRootGoesToTheStore) {
    auto opened = open_archive_at_start(temp.path(), temp / "stick");
    ASSERT_NE(opened.store, nullptr);
    EXPECT_EQ(opened.store->stick_root(), temp / "stick");
}

// SQLite itself removes a companion it cannot use when an opening fails, so the
// damaged answer is given here without touching the files.
TEST_F(ArchiveAtStartTest, DamagedArchiveTakesTheFirstFreeNumberWithItsCompanion) {
    temp.write("brivo.db", kGarbage);
    temp.write("brivo.db-wal", "wal bytes");
    // Numbers 1 and 2 are taken, so the damaged file has to become number 3 and the older ones
    // must keep their content.
    temp.write("brivo.db.rovinato-1", "older");
    temp.write("brivo.db.rovinato-2", "older");
    int attempts = 0;
    ArchiveOpening opening{[&](const fs::path& path) -> store::StoreResult<store::Connection> {
        // Only the first attempt answers "not a database"; the second, made after the set-aside,
        // really creates the new archive.
        if (++attempts == 1) return std::unexpected(store::StoreError::sqlite(SQLITE_NOTADB, "file is not a database"));
        return store::open_store(path);
    }};
    LogLines logged;
    auto opened = open_archive_at_start(temp.path(), std::nullopt, opening);
    ASSERT_NE(opened.store, nullptr);
    EXPECT_EQ(read_all(temp / "brivo.db.rovinato-3"), kGarbage);
    // The companion's suffix goes after the number, since SQLite looks for a log named like the
    // database plus "-wal". The moved pair therefore still belongs together, and the old log is
    // not left beside the new database.
    EXPECT_EQ(read_all(temp / "brivo.db.rovinato-3-wal"), "wal bytes");
    EXPECT_FALSE(fs::exists(temp / "brivo.db.rovinato-3-shm"));
    EXPECT_EQ(read_all(temp / "brivo.db.rovinato-1"), "older");
    EXPECT_EQ(user_version(archive()), 4);
    EXPECT_EQ(opened.notice,
              "Il mio archivio era rovinato: l'ho messo da parte (brivo.db.rovinato-3) e ne ho cominciato uno nuovo.");
    const auto lines = logged.about("rovinato");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR brivo_lib::store archivio rovinato (archivio: file is not a database): lo metto da "
                        "parte e ne creo uno nuovo");
    EXPECT_EQ(lines[1], "WARN brivo_lib archivio rovinato messo da parte in " + (temp / "brivo.db.rovinato-3").string());
}

// Here the real opener judges the garbage. With no set-aside files yet the number is 1, and the
// notice follows the language in force during the call.
TEST_F(ArchiveAtStartTest, DamagedArchiveWithoutCompanionsMovesAlone) {
    temp.write("brivo.db", kGarbage);
    ScopedUiLanguage english(UiLanguage::English);
    auto opened = open_archive_at_start(temp.path(), std::nullopt);
    ASSERT_NE(opened.store, nullptr);
    EXPECT_TRUE(fs::exists(temp / "brivo.db.rovinato-1"));
    EXPECT_FALSE(fs::exists(temp / "brivo.db.rovinato-1-wal"));
    EXPECT_EQ(opened.notice, "My archive was damaged: I set it aside (brivo.db.rovinato-1) and started a new one.");
}

TEST_F(ArchiveAtStartTest, NewerArchiveIsLeftAloneAndTheRunGoesOnWithout) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive().c_str(), &db), SQLITE_OK);
    // Schema 5 is one above the 4 that a new archive gets. It must be told apart from damage: no
    // set-aside, no new file, the same bytes afterwards.
    sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version = 5;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string before = read_all(archive());
    LogLines logged;
    auto opened = open_archive_at_start(temp.path(), std::nullopt);
    EXPECT_EQ(opened.store, nullptr);
    EXPECT_EQ(opened.notice,
              "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.");
    EXPECT_EQ(read_all(archive()), before);
    EXPECT_FALSE(fs::exists(temp / "brivo.db.rovinato-1"));
    EXPECT_EQ(logged.all(), std::vector<std::string>{"ERROR brivo_lib archivio non disponibile: archivio di una "
                                                     "versione più recente di Brivo (schema 5)"});
}

// Answers "locked" for the first busy_answers calls and really opens from then on: with 3, calls 1
// to 3 fail and call 4 succeeds.
struct BusyOpener {
    int busy_answers;
    int attempts = 0;
    store::StoreResult<store::Connection> operator()(const fs::path& path) {
        if (++attempts <= busy_answers) return std::unexpected(store::StoreError::sqlite(SQLITE_BUSY, "database is locked"));
        return store::open_store(path);
    }
};

TEST_F(ArchiveAtStartTest, BusyArchiveIsRetriedUntilItOpens) {
    // The opener is shared with the lambda, so the test can read the attempt count afterwards even
    // if the callable was copied.
    auto opener = std::make_shared<BusyOpener>(BusyOpener{3});
    std::vector<std::chrono::milliseconds> pauses;
    ArchiveOpening opening{[opener](const fs::path& p) { return (*opener)(p); },
                           [&](std::chrono::milliseconds d) { pauses.push_back(d); }};
    auto opened = open_archive_at_start(temp.path(), std::nullopt, opening);
    EXPECT_NE(opened.store, nullptr);
    EXPECT_EQ(opened.notice, std::nullopt);
    EXPECT_EQ(opener->attempts, 4);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, 50ms));
}

// Pauses fall only between attempts, so 41 attempts make 40 pauses. A busy archive is not a
// damaged one: when the attempts run out the file keeps its name and the run has no store.
TEST_F(ArchiveAtStartTest, AlwaysBusyGivesUpAfterFortyOneAttempts) {
    auto opener = std::make_shared<BusyOpener>(BusyOpener{1000});
    int pauses = 0;
    ArchiveOpening opening{[opener](const fs::path& p) { return (*opener)(p); },
                           [&](std::chrono::milliseconds) { ++pauses; }};
    LogLines logged;
    auto opened = open_archive_at_start(temp.path(), std::nullopt, opening);
    EXPECT_EQ(opened.store, nullptr);
    EXPECT_NE(opened.notice, std::nullopt);
    EXPECT_EQ(opener->attempts, 41);
    EXPECT_EQ(pauses, 40);
    const auto lines = logged.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR brivo_lib archivio non disponibile: ", 0), 0u);
    EXPECT_FALSE(fs::exists(temp / "brivo.db.rovinato-1"));
}

// A set-aside that cannot be done leaves the damaged file where it was and the run
// without an archive.
struct FailedSetAsideCase {
    const char* name;
    int set_aside_already;  // "brivo.db.rovinato-1" ... this number exist
    // In force only while the archive is being opened, not while the test prepares or checks its
    // files.
    fileops::Faults faults;
    const char* reason;     // in the "archivio non disponibile" line
};

// The base fixture is already a gtest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailedSetAsideTest : public ArchiveAtStartTest, public ::testing::WithParamInterface<FailedSetAsideCase> {};

TEST_P(FailedSetAsideTest, LeavesTheFileAndRunsWithout) {
    const auto& c = GetParam();
    temp.write("brivo.db", kGarbage);
    for (int n = 1; n <= c.set_aside_already; ++n) temp.write("brivo.db.rovinato-" + std::to_string(n), "older");
    LogLines logged;
    // Declared outside the block so that the result outlives the faults, and the checks below read
    // the files with normal file operations.
    ArchiveAtStart opened;
    {
        fileops::ScopedFaults faults(c.faults);
        opened = open_archive_at_start(temp.path(), std::nullopt);
    }
    EXPECT_EQ(opened.store, nullptr);
    EXPECT_EQ(opened.notice,
              "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.");
    EXPECT_EQ(read_all(archive()), kGarbage);
    const auto lines = logged.about("archivio");
    // Two lines are expected in order: the store reports the damage first, then the start-up
    // reports that no archive is available. Only the fixed beginnings and the reason are compared.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ERROR brivo_lib::store archivio rovinato (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ERROR brivo_lib archivio non disponibile: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(c.reason), std::string::npos) << lines[1];
}

// The two ways a set-aside fails: the rename itself returns an error, or numbers 1 to 999 are all
// taken and no name is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSetAsideTest,
    ::testing::Values(FailedSetAsideCase{"RenameFails", 0, {.fail_rename = true}, "Input/output error (os error 5)"},
                      FailedSetAsideCase{"EveryNameTaken", 999, {}, "troppi archivi rovinati messi da parte"}),
    [](const auto& info) { return std::string(info.param.name); });

// The set-aside works but the new archive cannot be opened. The damaged file is not moved back,
// and the user gets the "does not open" notice rather than the one about a fresh start.
TEST_F(ArchiveAtStartTest, FailedReopeningAfterTheSetAsideLeavesNoArchive) {
    temp.write("brivo.db", kGarbage);
    int attempts = 0;
    ArchiveOpening opening{[&](const fs::path& path) -> store::StoreResult<store::Connection> {
        // The first attempt is the real one and finds the garbage; the attempt after the set-aside
        // is refused with EACCES.
        if (++attempts == 1) return store::open_store(path);
        return std::unexpected(store::StoreError::from_io(IoError::from_errno(EACCES)));
    }};
    LogLines logged;
    auto opened = open_archive_at_start(temp.path(), std::nullopt, opening);
    EXPECT_EQ(opened.store, nullptr);
    EXPECT_EQ(opened.notice,
              "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.");
    EXPECT_TRUE(fs::exists(temp / "brivo.db.rovinato-1"));
    const auto lines = logged.about("archivio");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("ERROR brivo_lib archivio non disponibile: ", 0), 0u);
}

}  // namespace
}  // namespace brivo::app
