/*
 * Exercises replacing, reading and writing files and syncing folders, on real files in a temporary
 * folder. The replace tests start from an existing config.json and check its content and, in
 * several cases, the names left in the folder, so a stray temporary file fails them as wrong bytes
 * would. Failing system calls are simulated by a scoped guard of injected faults, which has to be
 * alive during the call under test. Separate tests pin the guard itself: its shared write budget,
 * its tie to one thread and its nesting.
 */
#include "common/fileops.h"
#include "common/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace brivo::inline common {
namespace {

using testing::read_all;

// Sorted because directory iteration has no defined order and the tests compare with a literal
// list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicReplaceTest : public ::testing::Test {
protected:
    // The order of these members matters: config is written into dir, and temp is derived from
    // config.
    testing::TempDir dir;
    fs::path config = dir.write("config.json", "{\"old\": true}");
    fs::path temp = json_temp_path(config);
};

TEST_F(AtomicReplaceTest, PutsTheNewContentInPlaceAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(atomic_replace(config, "{\"new\": true}", temp));
    EXPECT_EQ(read_all(config), "{\"new\": true}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}

TEST_F(AtomicReplaceTest, NewFileHasTheModeOfANewFile) {
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    // The old file is 0600, so a result of 0644 under mask 022 shows that the mode is not copied
    // from it. The mask belongs to the whole process and is put back before the first ASSERT,
    // which could leave the test early.
    mode_t old_mask = ::umask(022);
    auto replaced = atomic_replace(config, "x", temp);
    ::umask(old_mask);
    ASSERT_TRUE(replaced);
    struct stat info {};
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(AtomicReplaceTest, ReusesATemporaryFileLeftByACrash) {
    // Far longer than the new text, so a temporary file opened without truncation would leave a
    // tail of z after "short".
    dir.write("config.json.tmp", std::string(5000, 'z'));
    ASSERT_TRUE(atomic_replace(config, "short", temp));
    EXPECT_EQ(read_all(config), "short");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(AtomicReplaceTest, ReplacesASymbolicLinkWithARegularFile) {
    fs::path target = dir.write("elsewhere.json", "kept");
    fs::remove(config);
    // The rename has to replace the link itself; writing through it would change elsewhere.json.
    fs::create_symlink(target, config);
    ASSERT_TRUE(atomic_replace(config, "new", temp));
    EXPECT_FALSE(fs::is_symlink(config));
    EXPECT_EQ(read_all(config), "new");
    EXPECT_EQ(read_all(target), "kept");
}

TEST_F(AtomicReplaceTest, AFolderInThePlaceOfTheFileFailsTheRenameAndRemovesTheTemporary) {
    fs::path folder = dir / "state.json";
    fs::create_directory(folder);
    // A file cannot be renamed over a folder, so the failure comes at the last step, when the
    // temporary file already exists and has to be removed.
    auto replaced = atomic_replace(folder, "x", json_temp_path(folder));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
}

struct FaultCase {
    const char* name;
    fileops::Faults faults;
};

class AtomicReplaceFaultTest : public AtomicReplaceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicReplaceFaultTest, LeavesTheOldFileIntactAndNoTemporaryFile) {
    // Longer than the 4096 byte budget of DiskFullHalfWay, so that case fails with part of the
    // text already written.
    std::string long_text(100000, 'n');
    IoResult<void> replaced;
    {
        // The guard ends with this block, so the checks below read the folder without faults.
        fileops::ScopedFaults faults(GetParam().faults);
        replaced = atomic_replace(config, long_text, temp);
    }
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, GetParam().faults.error);
    EXPECT_EQ(read_all(config), "{\"old\": true}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}

// The cases stop the replace at successive steps: creation, first write, middle of the write, sync
// and rename. A case that names no error expects the default one of Faults.
INSTANTIATE_TEST_SUITE_P(
    Faults, AtomicReplaceFaultTest,
    ::testing::Values(FaultCase{"CannotCreate", {.fail_open_create = true}},
                      FaultCase{"NothingWritten", {.write_budget = 0}},
                      FaultCase{"DiskFullHalfWay", {.write_budget = 4096, .error = ENOSPC}},
                      FaultCase{"FsyncFails", {.fail_fsync = true}},
                      FaultCase{"RenameFails", {.fail_rename = true, .error = EXDEV}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultSeamTest, WriteBudgetIsSharedByEveryWriteOfTheGuard) {
    testing::TempDir dir;
    fileops::ScopedFaults faults({.write_budget = 5});
    // Takes 3 of the 5 bytes, so the next write gets 2 of its 4 before it fails.
    ASSERT_TRUE(write_file(dir / "a", "abc", false));
    auto second = write_file(dir / "b", "defg", false);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EIO);
    // The bytes up to the budget were written.
    EXPECT_EQ(read_all(dir / "b"), "de");
}

TEST(FaultSeamTest, FaultsBelongToTheThreadThatInstalledThem) {
    testing::TempDir dir;
    fileops::ScopedFaults faults({.fail_open_create = true});
    bool other_thread_wrote = false;
    // The join comes before the flag is read, so a plain bool is enough.
    std::thread([&] { other_thread_wrote = write_file(dir / "a", "x", true).has_value(); }).join();
    EXPECT_TRUE(other_thread_wrote);
    EXPECT_FALSE(write_file(dir / "b", "x", true));
}

TEST(FaultSeamTest, NestedGuardsRestoreTheOuterFaults) {
    testing::TempDir dir;
    fileops::ScopedFaults outer({.fail_rename = true});
    {
        // An empty set of faults replaces the outer one instead of adding to it, so this rename
        // works; the one after the block fails again.
        fileops::ScopedFaults inner({});
        EXPECT_TRUE(atomic_replace(dir / "s.json", "1", dir / "s.json.tmp"));
    }
    EXPECT_FALSE(atomic_replace(dir / "s.json", "2", dir / "s.json.tmp"));
    EXPECT_EQ(read_all(dir / "s.json"), "1");
}

TEST(JsonTempPathTest, TheExtensionBecomesJsonTmp) {
    EXPECT_EQ(json_temp_path("/d/config.json"), fs::path("/d/config.json.tmp"));
    EXPECT_EQ(json_temp_path("state.json"), fs::path("state.json.tmp"));
    EXPECT_EQ(json_temp_path("/d/cache-mac-ospite.json"), fs::path("/d/cache-mac-ospite.json.tmp"));
}

TEST(ReadFileTest, ReadsRegularFilesOnly) {
    testing::TempDir dir;
    // The explicit length keeps the zero byte, which would otherwise end the string after "a".
    std::string bytes("a\0b\xff", 4);
    EXPECT_EQ(read_file(dir.write("f", bytes)), bytes);
    EXPECT_EQ(read_file(dir / "missing").error().code, ENOENT);
    EXPECT_EQ(read_file(dir.path()).error().code, EISDIR);
    fs::path fifo = dir / "fifo";
    // Nobody opens the other end, so an ordinary blocking open for reading would wait here
    // forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_file(fifo));  // and does not hang waiting for a writer
}

TEST(WriteFileTest, CreatesOrTruncates) {
    testing::TempDir dir;
    fs::path file = dir.write("copy", "a much longer old content");
    ASSERT_TRUE(write_file(file, "new", true));
    EXPECT_EQ(read_all(file), "new");
    // Missing parent folders are reported, not created.
    EXPECT_EQ(write_file(dir / "no" / "such" / "folder", "x", false).error().code, ENOENT);
}

TEST(SyncFolderTest, SyncsFoldersAndReportsFailures) {
    testing::TempDir dir;
    EXPECT_TRUE(sync_folder(dir.path()));
    EXPECT_EQ(sync_folder(dir / "missing").error().code, ENOENT);
    // The same folder synced without error above, so EIO can only come from the guard.
    fileops::ScopedFaults faults({.fail_fsync = true});
    EXPECT_EQ(sync_folder(dir.path()).error().code, EIO);
}

}  // namespace
}  // namespace brivo::common
