/*
 * Checks the layer that file calls pass through, which can make chosen calls fail, alter what a
 * read returns, log calls and run a hook before them. A ScopedFaults object installs such a plan
 * and its destructor ends it, so the inner blocks mark how long a plan lasts. Most tests create
 * files through make, whose open, write and close are the calls being counted. The last two tests
 * run with no plan and check the real operations.
 */
#include "common/fileops.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace brivo::inline common {
namespace {

namespace fs = std::filesystem;
using fileops::Call;
using fileops::FailCall;
using fileops::Faults;
using fileops::Op;
using fileops::Scope;
using fileops::ScopedFaults;
using testing::read_all;

// Returns 0 or the errno of the step that failed. The write's errno is saved before close, which
// could overwrite it, and the descriptor is closed on both paths.
int make(const fs::path& path, std::string_view bytes) {
    int fd = fileops::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int result = fileops::write_all(fd, bytes.data(), bytes.size()) < 0 ? errno : 0;
    fileops::close(fd);
    return result;
}

TEST(FileSeamTest, FailsTheNthMatchingCallWithItsErrno) {
    testing::TempDir dir;
    fs::create_directory(dir / "inside");
    ScopedFaults faults({.fail_calls = {{.op = Op::Create, .nth = 2, .error = ENOSPC, .under = dir / "inside"}}});
    EXPECT_EQ(make(dir / "outside-1", "a"), 0);  // not under the folder: not counted
    EXPECT_EQ(make(dir / "inside" / "1", "a"), 0);
    EXPECT_EQ(make(dir / "outside-2", "a"), 0);
    EXPECT_EQ(make(dir / "inside" / "2", "a"), ENOSPC);
    EXPECT_EQ(make(dir / "inside" / "3", "a"), 0);  // only the n-th
    // The injected failure takes the place of the real open, so no empty file is left behind.
    EXPECT_FALSE(fs::exists(dir / "inside" / "2"));
}

TEST(FileSeamTest, EveryFailsEachCallFromTheNthOn) {
    testing::TempDir dir;
    // With every set, nth is where the failures begin: removing a works, b and c fail.
    ScopedFaults faults({.fail_calls = {{.op = Op::Unlink, .nth = 2, .error = EBUSY, .every = true}}});
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(make(dir / name, "x"), 0);
    EXPECT_EQ(fileops::unlink((dir / "a").c_str()), 0);
    EXPECT_EQ(fileops::unlink((dir / "b").c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(fileops::unlink((dir / "c").c_str()), -1);
}

TEST(FileSeamTest, AFailingWriteFirstWritesItsShareOfBytes) {
    testing::TempDir dir;
    // Three of the six bytes reach the file before the error, as on a disk that fills up midway.
    ScopedFaults faults({.fail_calls = {{.op = Op::Write, .nth = 1, .error = ENOSPC, .after_bytes = 3}}});
    EXPECT_EQ(make(dir / "f", "abcdef"), ENOSPC);
    EXPECT_EQ(read_all(dir / "f"), "abc");
}

TEST(FileSeamTest, AltersOneByteOfTheNthRead) {
    testing::TempDir dir;
    const fs::path file = dir.write("f", "hello");
    ScopedFaults faults({.alter_read = fileops::AlterRead{.nth = 2, .offset = 1, .under = dir.path()}});
    char buffer[8];
    for (int round = 1; round <= 3; ++round) {
        int fd = fileops::open(file.c_str(), O_RDONLY);
        ASSERT_EQ(fileops::read(fd, buffer, sizeof buffer), 5);
        fileops::close(fd);
        // Only the second read is changed: the byte at offset 1, 'e' (0x65), comes back as 0x9a,
        // all its bits flipped. The third round reads hello again, so the file itself was not
        // touched.
        EXPECT_EQ(std::string(buffer, 5), round == 2 ? std::string("h\x9allo") : "hello") << round;
    }
}

TEST(FileSeamTest, TheLogAndTheHookSeeEveryCallWithPathsAndOrdinals) {
    testing::TempDir dir;
    std::vector<std::pair<Op, std::uint64_t>> hooked;
    std::vector<Call> log;
    {
        ScopedFaults faults({.before_call = [&](const Call& c) { hooked.emplace_back(c.op, c.ordinal); },
                             .log_calls = true});
        const fs::path file = dir / "f";
        ASSERT_EQ(make(file, "x"), 0);
        ASSERT_EQ(fileops::link(file.c_str(), (dir / "g").c_str()), 0);
        ASSERT_EQ(fileops::rename_noreplace((dir / "g").c_str(), (dir / "h").c_str()), 0);
        // Copied out while the plan is still in place, because faults ends with this block.
        log = faults.calls();
    }
    // The ordinal runs across all operations, whereas op_ordinal counts within one kind: the
    // rename is the fifth call overall but the first of its kind.
    const std::vector<std::pair<Op, std::uint64_t>> expected{
        {Op::Create, 1}, {Op::Write, 2}, {Op::Close, 3}, {Op::Link, 4}, {Op::RenameNoReplace, 5}};
    EXPECT_EQ(hooked, expected);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].path, (dir / "f").string());  // the open file's path
    EXPECT_EQ(log[3].target, (dir / "g").string());
    EXPECT_EQ(log[4].op_ordinal, 1u);
}

TEST(FileSeamTest, CallsMadeInsideTheHookBypassTheSeam) {
    testing::TempDir dir;
    int hook_calls = 0;
    // Every create fails here, with EIO since no error is named. Were the hook's own make subject
    // to the plan, it would fail too and call the hook again without end.
    ScopedFaults faults({.fail_calls = {{.op = Op::Create, .every = true}},
                         .before_call = [&](const Call&) {
                             ++hook_calls;
                             EXPECT_EQ(make(dir / "from-hook", "x"), 0);
                         }});
    EXPECT_EQ(make(dir / "f", "x"), EIO);
    // One call, because the outer make stops at its failed open and never gets to write or close.
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(fs::exists(dir / "from-hook"));
}

TEST(FileSeamTest, ThreadFaultsStayOnTheirThreadProcessFaultsReachEveryThread) {
    testing::TempDir dir;
    int other = -1;
    {
        // With no scope given the plan covers only the thread that installed it, so the other
        // thread's create succeeds.
        ScopedFaults faults({.fail_calls = {{.op = Op::Create, .every = true}}});
        std::thread([&] { other = make(dir / "t1", "x"); }).join();
        EXPECT_EQ(other, 0);
        EXPECT_EQ(make(dir / "t2", "x"), EIO);
    }
    {
        ScopedFaults faults({.fail_calls = {{.op = Op::Create, .error = EDQUOT, .every = true}}, .log_calls = true},
                            Scope::Process);
        std::thread([&] { other = make(dir / "p1", "x"); }).join();
        EXPECT_EQ(other, EDQUOT);
        // The log holds a single call, since the refused create made make return before writing or
        // closing.
        EXPECT_EQ(faults.calls().size(), 1u);
    }
    EXPECT_EQ(make(dir / "p2", "x"), 0);
}

TEST(FileSeamTest, RenameWithoutReplaceRefusesATakenName) {
    testing::TempDir dir;
    const fs::path a = dir.write("a", "a"), b = dir.write("b", "b");
    EXPECT_EQ(fileops::rename_noreplace(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_all(b), "b");
    EXPECT_EQ(fileops::rename_noreplace(a.c_str(), (dir / "c").c_str()), 0);
}

TEST(FileSeamTest, ListsNamesAndCopiesUserAttributesAndTimes) {
    testing::TempDir dir;
    const fs::path a = dir.write("a", "a"), b = dir.write("b", "b");
    std::vector<std::string> names;
    ASSERT_EQ(fileops::list(dir.path().c_str(), names), 0);
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fileops::list((dir / "none").c_str(), names), -1);
    EXPECT_EQ(errno, ENOENT);

    int from = fileops::open(a.c_str(), O_RDONLY), to = fileops::open(b.c_str(), O_RDWR);
    // Some file systems refuse user attributes, so this records whether setting one worked. The
    // copy has to return 0 either way, but its result is compared only when there was something to
    // copy.
    const bool has_xattrs = ::fsetxattr(from, "user.colore", "rosso", 5, 0) == 0;
    EXPECT_EQ(fileops::copy_user_xattrs(from, to), 0);
    if (has_xattrs) {
        // Zero-filled because the attribute's 5 bytes come without a terminator, which the string
        // comparison needs.
        char value[16] = {};
        EXPECT_EQ(::fgetxattr(to, "user.colore", value, sizeof value), 5);
        EXPECT_STREQ(value, "rosso");
    }
    // The first entry is the access time and the second the modification time, so 2000 is the
    // value expected back.
    const struct timespec times[2] = {{1000, 0}, {2000, 5}};
    EXPECT_EQ(fileops::futimens(to, times), 0);
    struct stat info {};
    EXPECT_EQ(fileops::fstat(to, &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 2000);
    fileops::close(from);
    fileops::close(to);
}

}  // namespace
}  // namespace brivo::common
