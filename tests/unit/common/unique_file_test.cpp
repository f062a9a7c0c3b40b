/*
 * Checks how a file is created under a name that is still free, and also the month abbreviations
 * and the demo inbox setting. create_unique_file takes a folder, a wanted name and a writer that
 * gets the open descriptor; the tests look at the path it returns, the content, and what stays in
 * the folder after a failure. Failures of write and fsync are simulated through the fault settings
 * of fileops, in force while a ScopedFaults lives.
 */
#include "common/demo_inbox.h"
#include "common/fileops.h"
#include "common/files.h"
#include "common/months.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::inline common {
namespace {

using testing::read_all;
using testing::TempDir;

// Makes a writer that holds its own copy of the bytes, so it does not depend on the argument's
// lifetime. errno is read right after the failed write, before another call can change it.
FileWriter writes(std::string bytes) {
    return [bytes](int fd) -> IoResult<void> {
        if (fileops::write_all(fd, bytes.data(), bytes.size()) < 0) return std::unexpected(IoError::from_errno(errno));
        return {};
    };
}

// Counts entries whatever their names, so a leftover temporary file would be noticed too.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CreateUniqueFile, TakesTheNameThenTheFirstFreeNumber) {
    TempDir dir;
    auto first = create_unique_file(dir.path(), "brivo-scadenze.ics", writes("uno"));
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, dir / "brivo-scadenze.ics");
    // Occupies number 2 by hand: the next call finds the plain name and _2 taken and has to go on
    // to _3 without touching either.
    dir.write("brivo-scadenze_2.ics", "altro");
    auto third = create_unique_file(dir.path(), "brivo-scadenze.ics", writes("tre"));
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, dir / "brivo-scadenze_3.ics");
    EXPECT_EQ(read_all(*first), "uno");
    EXPECT_EQ(read_all(dir / "brivo-scadenze_2.ics"), "altro");
    EXPECT_EQ(read_all(*third), "tre");
}

TEST(CreateUniqueFile, ADanglingLinkCountsAsTaken) {
    TempDir dir;
    // fs::exists follows links and would call this name free, and creating a file through the link
    // would make "nowhere" instead. The last check shows that the link was not followed.
    fs::create_symlink(dir / "nowhere", dir / "x.ics");
    auto created = create_unique_file(dir.path(), "x.ics", writes("v"));
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, dir / "x_2.ics");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(CreateUniqueFile, AllNamesTakenIsRefusedInItalian) {
    TempDir dir;
    dir.write("a.ics", "");
    // The plain name and _2 to _999 make 999 files, after which the search gives up instead of
    // trying _1000.
    for (int n = 2; n <= 999; ++n) dir.write("a_" + std::to_string(n) + ".ics", "");
    auto created = create_unique_file(dir.path(), "a.ics", writes("v"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), "troppi file con lo stesso nome");
    EXPECT_EQ(entries(dir.path()), 999u);
}

TEST(CreateUniqueFile, AMissingFolderStopsAtOnce) {
    TempDir dir;
    auto created = create_unique_file(dir / "missing", "a.ics", writes("v"));
    ASSERT_FALSE(created);
    // A missing folder would fail in the same way for each number, so its own error comes back and
    // not the message about too many files.
    EXPECT_EQ(created.error().code, ENOENT);
}

TEST(CreateUniqueFile, AFailedWriteOrFlushLeavesNoFile) {
    TempDir dir;
    {
        fileops::Faults faults;
        faults.write_budget = 3;  // half-way through
        // The faults end with this block, so the next case does not inherit the write budget.
        fileops::ScopedFaults scoped(faults);
        auto created = create_unique_file(dir.path(), "a.ics", writes("123456"));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().code, EIO);
    }
    {
        fileops::Faults faults;
        faults.fail_fsync = true;
        fileops::ScopedFaults scoped(faults);
        EXPECT_FALSE(create_unique_file(dir.path(), "a.ics", writes("123456")));
    }
    auto refused = create_unique_file(dir.path(), "a.ics",
                                      [](int) -> IoResult<void> { return std::unexpected(IoError::other("no")); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "no");
    // Counted once for the three failures above: the partial write, the failed flush and the
    // writer's own refusal.
    EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(CreateUniqueFile, ModeFollowsTheUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back right after the call, ahead of the
    // assertions that could leave the test early.
    const mode_t old = ::umask(022);
    auto created = create_unique_file(dir.path(), "a.ics", writes("v"));
    ::umask(old);
    ASSERT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(::stat(created->c_str(), &info), 0);
    // The umask 022 takes the write bits from group and others: 0666 & ~022 = 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(MonthAbbreviation, BothRowsAndOutOfRange) {
    const char* italian[] = {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"};
    const char* english[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(month_abbreviation(UiLanguage::Italian, m), italian[m - 1]);
        EXPECT_EQ(month_abbreviation(UiLanguage::English, m), english[m - 1]);
    }
    // Months count from 1, so 0 and 13 lie just outside the rows; they give an empty text.
    EXPECT_EQ(month_abbreviation(UiLanguage::English, 0), "");
    EXPECT_EQ(month_abbreviation(UiLanguage::Italian, 13), "");
}

TEST(DemoInbox, NoneUntilSetThenTheFirstWinsAndASecondSetWarns) {
    // The setting is process-wide and keeps its first value, so it is cleared at both ends: here
    // against an earlier test, at the end for a later one.
    clear_demo_inbox_for_tests();
    testing::LogRecorder log;
    EXPECT_EQ(demo_inbox(), std::nullopt);
    set_demo_inbox("/tmp/Brivo-demo/Da riordinare");
    EXPECT_TRUE(log.lines().empty());
    set_demo_inbox("/elsewhere");
    EXPECT_EQ(demo_inbox(), fs::path("/tmp/Brivo-demo/Da riordinare"));
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::demo"),
              std::vector<std::string>{"demo: cartella dei documenti già impostata"});
    clear_demo_inbox_for_tests();
}

}  // namespace
}  // namespace brivo::common
