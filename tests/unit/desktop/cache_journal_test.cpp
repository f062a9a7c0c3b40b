/*
 * Runs the cache journal against real folders in a temporary directory. Starting it notes what
 * already stands in the watched folder and writes that to a file in the data folder; cleaning up
 * removes known cache names that appeared since, then the file. A file still there at the next
 * start means the earlier run never cleaned up, so that start does the work first and then records
 * its own snapshot. The last tests check the JSON text alone, with no folders involved.
 */
#include "desktop/cache_journal.h"

#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;
using Level = DeferredLogLine::Level;

// The members build on one another in declaration order: root must come first because the paths
// are derived from it, and it is destroyed last. The folder in watched is the cache home joined
// with the app id given in place, so those two must stay in step.
class CacheJournalTest : public ::testing::Test {
protected:
    brivo::testing::TempDir root;
    fs::path data = root / "data";
    fs::path cache_home = root / "cache";
    fs::path watched = cache_home / "brivo";
    CachePlace place{"mac-1111111111111111\\u", cache_home, "brivo"};
    CacheJournal journal;

    // Only the data folder is created. Unless a test calls make(watched) before start, the journal
    // sees a watched folder that does not exist yet, and that decides whether cleanup may remove
    // the folder itself.
    void SetUp() override { fs::create_directories(data); }
    fs::path journal_file() const { return data / CACHE_JOURNAL_NAME; }
    void make(const fs::path& path) { fs::create_directories(path); }
    // A stream creates the file but no parent folders, so the folder has to exist before this is
    // called.
    void touch(const fs::path& path) { std::ofstream(path) << "x"; }
};

// Collects messages of every level, since the level argument is ignored. The callback holds this
// object's address, so the object must stay where it was built, and lines is declared first so
// that it outlives the capture.
struct InfoLog {
    std::vector<std::string> lines;
    ScopedLogCapture capture{[this](LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    }};
};

TEST_F(CacheJournalTest, AtQuitOnlyKnownCachesThisRunCausedAreRemoved) {
    make(watched / "CacheStorage");  // there before the run
    make(watched / "old");
    const auto lines = journal.start(data, place);
    // Start returns its messages for the caller to log later, so they are compared as values here
    // and not through the log capture.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (DeferredLogLine{Level::Info, "cache sul Mac sorvegliate: " + watched.string()}));
    EXPECT_TRUE(fs::exists(journal_file()));

    make(watched / "WebKitCache" / "deep");
    touch(watched / "WebKitCache" / "deep" / "blob");
    make(watched / "someone-else");
    // Opened after start, so it holds the messages of cleanup alone.
    InfoLog log;
    journal.cleanup(data);
    // New since the snapshot and known by name, so it goes with everything inside it. The other
    // three each fail one condition: "someone-else" is new but unknown, while "CacheStorage" and
    // "old" were there before.
    EXPECT_FALSE(fs::exists(watched / "WebKitCache"));
    EXPECT_TRUE(fs::exists(watched / "someone-else"));
    EXPECT_TRUE(fs::exists(watched / "CacheStorage"));
    EXPECT_TRUE(fs::exists(watched / "old"));
    EXPECT_FALSE(fs::exists(journal_file()));
    // The total counts entries of the watched folder, not files: WebKitCache with its nested blob
    // is 1.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "cache sul Mac ospite: " + (watched / "someone-else").string() +
                                 " lasciata (non è di questa sessione)",
                             "cache sul Mac ospite tolte a fine sessione: 1"}));
}

TEST_F(CacheJournalTest, AFolderTheRunCreatedGoesWhenItHoldsOnlyKnownCaches) {
    journal.start(data, place);
    make(watched / "WebKitCache");
    // A plain file with a known cache name is removed just as a folder would be.
    touch(watched / "CacheStorage");
    journal.cleanup(data);
    // The folder was missing at start and is empty once the caches are gone, so it is removed too.
    // Its parent was also created during the run but stays.
    EXPECT_FALSE(fs::exists(watched));
    EXPECT_TRUE(fs::exists(cache_home));
}

TEST_F(CacheJournalTest, AFolderTheRunCreatedStaysWhenItHoldsSomethingElse) {
    journal.start(data, place);
    make(watched / "WebKitCache");
    touch(watched / "notes.txt");
    journal.cleanup(data);
    // One unknown file keeps the folder, but it does not save the known cache beside it.
    EXPECT_FALSE(fs::exists(watched / "WebKitCache"));
    EXPECT_TRUE(fs::exists(watched / "notes.txt"));
}

TEST_F(CacheJournalTest, ALinkAmongTheCausedEntriesGoesAsALink) {
    make(watched);
    journal.start(data, place);
    const fs::path target = root / "precious";
    make(target);
    touch(target / "keep.txt");
    fs::create_directory_symlink(target, watched / "CacheStorage");
    journal.cleanup(data);
    // Asks about the link itself; a plain exists() would follow it and answer for the target. The
    // check after it shows that removal did not reach through the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(watched / "CacheStorage")));
    EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

TEST_F(CacheJournalTest, TheNextStartCleansWhatAKilledRunLeft) {
    make(watched);
    journal.start(data, place);  // this run "dies": no cleanup
    make(watched / "WebKitCache");
    touch(watched / "CacheStorage");
    make(watched / "foreign");

    // A fresh object has no memory of the first run, so what it removes can come only from the
    // journal file.
    CacheJournal next_run;
    const auto lines = next_run.start(data, place);
    // The unknown folder is left without a message, unlike in a cleanup at quit. The cleaning is
    // reported before the new watch begins.
    EXPECT_EQ(lines, (std::vector<DeferredLogLine>{
                         {Level::Info, "cache di una sessione precedente tolte: 2"},
                         {Level::Info, "cache sul Mac sorvegliate: " + watched.string()}}));
    EXPECT_FALSE(fs::exists(watched / "WebKitCache"));
    EXPECT_FALSE(fs::exists(watched / "CacheStorage"));
    EXPECT_TRUE(fs::exists(watched / "foreign"));
    // The new journal records the cleaned folder.
    const auto snapshots = parse_journal(brivo::testing::read_all(journal_file()));
    ASSERT_EQ(snapshots.size(), 1u);
    // The snapshot is taken after the cleaning. Taken before it, the two leftover caches would be
    // listed as already there, and later ones with those names would be spared.
    EXPECT_EQ(snapshots[0].before, std::vector<std::string>{"foreign"});
}

TEST_F(CacheJournalTest, AJournalOfAnotherComputerIsLeftAloneAndReplaced) {
    make(watched / "WebKitCache");
    // The folder matches and the list of earlier entries is empty, so WebKitCache would qualify
    // for removal. The machine name is the only thing that protects it.
    const std::string other =
        R"([{"machine":"mac-2222222222222222\\u","dir":")" + watched.string() +
        R"(","existed":true,"before":[],"webkit_of":null}])";
    std::ofstream(journal_file()) << other;
    const auto lines = journal.start(data, place);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Info);
    EXPECT_TRUE(fs::exists(watched / "WebKitCache"));
    const auto snapshots = parse_journal(brivo::testing::read_all(journal_file()));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].machine, place.machine);
}

TEST_F(CacheJournalTest, AJournalNamingAnotherFolderOfThisComputerIsIgnoredWithAWarning) {
    const fs::path elsewhere = root / "Documents";
    make(elsewhere / "WebKitCache");
    // A single object rather than a list is read as a list of one.
    std::ofstream(journal_file()) << R"({"machine":"mac-1111111111111111\\u","dir":")" << elsewhere.string()
                                  << R"(","existed":true,"before":[]})";
    const auto lines = journal.start(data, place);
    // Further lines may follow the warning; only the first is compared.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], (DeferredLogLine{Level::Warning, "giornale delle cache ignorato: indica " + elsewhere.string() +
                                                             ", non una cartella delle cache di Brivo"}));
    EXPECT_TRUE(fs::exists(elsewhere / "WebKitCache"));
}

TEST_F(CacheJournalTest, AnUnwritableJournalIsReportedAndTheRunStillCleansAtQuit) {
    const fs::path no_data = root / "no-such-data-folder";
    const auto lines = journal.start(no_data, place);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Warning);
    // The middle of the message carries the reason for the failure, which this test leaves open,
    // so just the two ends are compared.
    EXPECT_TRUE(lines[0].text.starts_with("giornale delle cache non scritto (")) << lines[0].text;
    EXPECT_TRUE(lines[0].text.ends_with("): dopo un arresto improvviso restano")) << lines[0].text;
    make(watched / "WebKitCache");
    // No file was ever written, so cleanup works from the snapshot the object kept in memory since
    // start.
    journal.cleanup(no_data);
    EXPECT_FALSE(fs::exists(watched));
}

TEST_F(CacheJournalTest, NothingToWatchWritesNothing) {
    CachePlace nowhere = place;
    // Without a user cache folder, or with an empty app id further down, there is no folder to
    // watch: start returns no lines and writes no journal, and cleanup then logs nothing.
    nowhere.user_cache_dir.reset();
    EXPECT_TRUE(journal.start(data, nowhere).empty());
    EXPECT_FALSE(fs::exists(journal_file()));
    CachePlace anonymous = place;
    anonymous.app_id.clear();
    EXPECT_TRUE(journal.start(data, anonymous).empty());
    InfoLog log;
    journal.cleanup(data);
    EXPECT_TRUE(log.lines.empty());
}

TEST(CacheJournalFormatTest, WrittenCompactlyWithTheKeysInOrder) {
    const std::vector<CacheSnapshot> snapshots = {
        {"m\\u", "/c/brivo", false, {}, std::nullopt},
        {"m\\u", "/c", true, {"a", "b"}, std::string("brivo")},
    };
    auto text = journal_text(snapshots);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"([{"machine":"m\\u","dir":"/c/brivo","existed":false,"before":[],"webkit_of":null},)"
              R"({"machine":"m\\u","dir":"/c","existed":true,"before":["a","b"],"webkit_of":"brivo"}])");
    // Reading the text back must give equal snapshots, including the difference between a null
    // webkit_of and a set one.
    EXPECT_EQ(parse_journal(*text), snapshots);
    // The byte FF never occurs in valid UTF-8, so such a path cannot be put into JSON and the call
    // reports failure instead of text.
    EXPECT_FALSE(journal_text(std::vector<CacheSnapshot>{{"m", "/c/\xff", false, {}, std::nullopt}}));
}

// The four needed keys are machine, dir, existed and before; webkit_of may be absent and unknown
// keys are ignored. A missing key, a wrong type, a non-string in the list or text that is not JSON
// gives an empty result, not an exception.
TEST(CacheJournalFormatTest, ReadingIsStrictAboutTheFourKeys) {
    EXPECT_EQ(parse_journal(R"([{"machine":"m","dir":"/d","existed":true,"before":[]}])").size(), 1u);
    EXPECT_EQ(parse_journal(R"([{"machine":"m","dir":"/d","existed":true,"before":[],"extra":1}])").size(), 1u);
    EXPECT_TRUE(parse_journal(R"([{"machine":"m","dir":"/d","existed":true}])").empty());
    EXPECT_TRUE(parse_journal(R"([{"machine":"m","dir":"/d","existed":"yes","before":[]}])").empty());
    EXPECT_TRUE(parse_journal(R"([{"machine":"m","dir":"/d","existed":true,"before":[1]}])").empty());
    EXPECT_TRUE(parse_journal("not json").empty());
    EXPECT_TRUE(parse_journal("42").empty());
}

}  // namespace
}  // namespace brivo::desktop
