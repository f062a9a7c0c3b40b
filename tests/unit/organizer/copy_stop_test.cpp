// A copy asked to stop from another thread (the program quitting): the file in
// progress is left and its temporary file removed, or finished when little of it
// is left; no later file starts; folders the copy made stay only around finished
// files. And what the caller hears before each folder and temporary file is made.
#include "organizer/verified_copy.h"
#include "organizer/undo_on_disk.h"

#include "common/fileops.h"
#include "disk_fixture.h"
#include "organizer/copy_steps.h"
#include "organizer/file_digest.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using fileops::Op;
using testing::real_platform;
using testing::TempDir;

constexpr std::uint64_t kBigBytes = 40ull << 20;  // 160 copy buffers

struct StopCase {
    const char* name;
    std::uint64_t stop_at_read;  // the big file's read before which the stop comes
    bool big_finished;
};

class CopyStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(CopyStopTest, TheFileInProgressIsLeftOrFinishedAndNoLaterFileStarts) {
    TempDir dir;
    const fs::path big = dir / "in" / "grande.bin";
    dir.write("in/grande.bin", "");
    fs::resize_file(big, kBigBytes);
    const fs::path small = dir.write("in/piccolo.txt", "piccolo");
    fs::create_directories(dir / "Desktop");
    const fs::path destination = dir / "Desktop" / "Riordino" / "Fatture";

    std::atomic<bool> stop{false};
    std::uint64_t big_reads = 0;
    testing::LogRecorder log;
    CopyWatch watch;
    watch.stop = &stop;
    CopyOutcome outcome;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (call.op == Op::Read && call.path == big.string() && ++big_reads == GetParam().stop_at_read)
                stop.store(true);
        }});
        outcome = copy_batch(real_platform(), {{big, "grande.bin"}, {small, "piccolo.txt"}}, destination, watch);
    }
    EXPECT_TRUE(outcome.stopped);
    const std::string stopped_text = "Copia fermata: Brivo si stava chiudendo.";
    ASSERT_EQ(outcome.failed.size(), GetParam().big_finished ? 1u : 2u);
    for (const FileIssue& issue : outcome.failed) EXPECT_EQ(issue.reason, stopped_text) << issue.name;
    EXPECT_EQ(outcome.failed.back().name, "piccolo.txt");
    EXPECT_FALSE(fs::exists(destination / "piccolo.txt")) << "no file starts after the stop";
    const auto info = log.messages(LogLevel::Info, "brivo_lib::organizer");
    if (GetParam().big_finished) {
        EXPECT_EQ(outcome.copied, std::vector<std::string>{"grande.bin"});
        ASSERT_EQ(outcome.files.size(), 1u);
        EXPECT_EQ(outcome.files[0].sha256, sha256_file_hex(big)->sha256);
        EXPECT_EQ(fs::file_size(destination / "grande.bin"), kBigBytes);
        EXPECT_EQ(outcome.created_dirs, 2u);
        EXPECT_EQ(testing::leftovers_in(testing::snapshot(destination)), std::vector<std::string>{});
        ASSERT_EQ(info.size(), 1u);
        EXPECT_TRUE(info[0].starts_with("chiusura: copia di grande.bin quasi finita (")) << info[0];
    } else {
        EXPECT_TRUE(outcome.copied.empty());
        EXPECT_EQ(outcome.created_dirs, 0u);
        EXPECT_FALSE(fs::exists(dir / "Desktop" / "Riordino")) << "the folders it made go again";
        EXPECT_TRUE(fs::is_directory(dir / "Desktop"));
        EXPECT_EQ(info, std::vector<std::string>{"chiusura: copia di grande.bin fermata, temporaneo rimosso"});
    }
    EXPECT_EQ(fs::file_size(big), kBigBytes);
    EXPECT_EQ(testing::read_all(small), "piccolo");
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CopyStopTest,
    ::testing::Values(StopCase{"FarFromTheEndLeavesTheFile", 2, false},
                      // 40 buffers done, 30 MiB left: within the 32 MiB that are finished.
                      StopCase{"CloseToTheEndFinishesIt", 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyStopTest, AStopBeforeTheCopyMakesNothing) {
    TempDir dir;
    const fs::path source = dir.write("in/a.txt", "a");
    const std::atomic<bool> stop{true};
    CopyWatch watch;
    watch.stop = &stop;
    const CopyOutcome outcome = copy_batch(real_platform(), {{source, "a.txt"}}, dir / "out", watch);
    EXPECT_TRUE(outcome.stopped);
    ASSERT_EQ(outcome.failed.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The caller hears of each step before the disk sees it, so that a note it keeps
// names everything a crash can leave.
TEST(CopyWatchTest, FoldersAndTemporaryFilesAreAnnouncedBeforeTheyAreMade) {
    TempDir dir;
    const fs::path one = dir.write("in/1.txt", "uno"), two = dir.write("in/2.txt", "due");
    dir.write("out/x.txt", "dell'utente");
    const fs::path destination = dir / "out" / "a" / "b";
    std::vector<std::string> heard;
    fileops::ScopedFaults faults({.log_calls = true});
    const auto calls_of = [&faults](Op op, const fs::path& path) {
        const auto calls = faults.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [&](const fileops::Call& c) { return c.op == op && c.path == path.string(); });
    };
    const CopyWatch watch{
        .making_folders =
            [&](std::uint32_t levels) {
                heard.push_back("levels " + std::to_string(levels));
                EXPECT_EQ(calls_of(Op::Mkdir, dir / "out" / "a"), 0);
            },
        .making_temporary =
            [&](const std::string& name) {
                heard.push_back(name);
                EXPECT_EQ(calls_of(Op::Create, destination / name), 0) << name;
            },
        .placing =
            [&](const Placing& placing) {
                heard.push_back("placing " + placing.name);
                EXPECT_EQ(calls_of(Op::Link, placing.temporary), 0) << placing.name;
                EXPECT_EQ(placing.sha256, sha256_file_hex(placing.temporary)->sha256);
                EXPECT_EQ(placing.size, fs::file_size(placing.temporary));
            },
        .placed = {},
    };
    const CopyOutcome outcome = copy_batch(real_platform(), {{one, "x.txt"}, {two, "x.txt"}}, destination, watch);
    EXPECT_EQ(outcome.copied, (std::vector<std::string>{"x.txt", "x_2.txt"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"levels 2", ".x.txt.brivo-tmp", "placing x.txt", ".x_2.txt.brivo-tmp",
                                               "placing x_2.txt"}));
    EXPECT_EQ(calls_of(Op::Create, destination / ".x.txt.brivo-tmp"), 1);
}

// The undo of a move asked to stop: the put-back in progress is left and its
// temporary file removed, or finished when little of it is left; no later document
// starts, and only what was finished counts as done.
class RestoreStopTest : public ::testing::TestWithParam<StopCase> {};

// A big document and a small one tidied into "Riordino", in move or copy mode, and
// their undo's request and watch, with the quit's stop and the documents done.
struct TidiedPair {
    TempDir dir;
    fs::path big = dir / "in" / "grande.bin";
    fs::path small = dir / "in" / "piccolo.txt";
    fs::path destination = dir / "Riordino";
    UndoRequest request;
    std::atomic<bool> stop{false};
    std::vector<std::int64_t> done;
    RestoreWatch watch;

    explicit TidiedPair(bool move) {
        dir.write("in/grande.bin", "");
        fs::resize_file(big, kBigBytes);
        dir.write("in/piccolo.txt", "piccolo");
        const CopyOutcome copied =
            copy_batch(real_platform(), {{big, "grande.bin"}, {small, "piccolo.txt"}}, destination);
        EXPECT_EQ(copied.files.size(), 2u);
        if (move) {
            fs::remove(big);
            fs::remove(small);
        }
        request = testing::undo_request_for(copied, destination, move);
        request.portable = true;
        watch.stop = &stop;
        watch.done = [this](std::int64_t id) { done.push_back(id); };
    }
};

TEST_P(RestoreStopTest, ThePutBackInProgressIsLeftOrFinishedAndNoLaterDocumentStarts) {
    TidiedPair pair(true);
    auto& [dir, big, small, destination, request, stop, done, watch] = pair;
    bool putting_back = false;
    std::uint64_t reads = 0;
    testing::LogRecorder log;
    RestoreOutcome outcome;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (call.op == Op::Create && call.path == (dir / "in" / ".grande.bin.brivo-tmp").string()) putting_back = true;
            if (putting_back && call.op == Op::Read && call.path == (destination / "grande.bin").string() &&
                ++reads == GetParam().stop_at_read)
                stop.store(true);
        }});
        outcome = restore_files(real_platform(), request, watch);
    }
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.kept.empty());
    EXPECT_EQ(testing::leftovers_in(testing::snapshot(dir / "in")), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(destination / "piccolo.txt")) << "no document starts after the stop";
    EXPECT_FALSE(fs::exists(dir / "in" / "piccolo.txt"));
    const auto info = log.messages(LogLevel::Info, "brivo_lib::organizer");
    if (GetParam().big_finished) {
        EXPECT_EQ(outcome.restored, std::vector<std::string>{"grande.bin"});
        EXPECT_EQ(outcome.done_ids, std::vector<std::int64_t>{request.files[0].id});
        EXPECT_EQ(done, outcome.done_ids);
        EXPECT_EQ(fs::file_size(dir / "in" / "grande.bin"), kBigBytes);
        EXPECT_FALSE(fs::exists(destination / "grande.bin"));
    } else {
        EXPECT_TRUE(outcome.restored.empty());
        EXPECT_TRUE(outcome.done_ids.empty());
        EXPECT_TRUE(done.empty());
        EXPECT_FALSE(fs::exists(dir / "in" / "grande.bin"));
        EXPECT_EQ(fs::file_size(destination / "grande.bin"), kBigBytes);
        EXPECT_EQ(info, std::vector<std::string>{"chiusura: rimessa a posto di grande.bin fermata, temporaneo rimosso"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RestoreStopTest,
    ::testing::Values(StopCase{"FarFromTheEndLeavesTheFile", 2, false}, StopCase{"CloseToTheEndFinishesIt", 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The undo of a copy asked to stop while it reads back the tidied copy or the
// original it checks against: the reading gives up, the copy stays where it is,
// nothing counts as done and no later document starts.
struct ReadBackStop {
    const char* name;
    bool in_the_original;  // else in the tidied copy
};

class UndoReadBackStopTest : public ::testing::TestWithParam<ReadBackStop> {};

TEST_P(UndoReadBackStopTest, TheReadBackGivesUpAndTheCopyStays) {
    TidiedPair pair(false);
    auto& [dir, big, small, destination, request, stop, done, watch] = pair;
    const fs::path read = GetParam().in_the_original ? big : destination / "grande.bin";
    std::uint64_t reads = 0, reads_after_the_stop = 0;
    testing::LogRecorder log;
    RestoreOutcome outcome;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (call.op != Op::Read || call.path != read.string()) return;
            if (stop.load()) ++reads_after_the_stop;
            if (++reads == 2) stop.store(true);
        }});
        outcome = restore_files(real_platform(), request, watch);
    }
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.kept.empty()) << "a stop blames nothing";
    EXPECT_TRUE(outcome.removed.empty());
    EXPECT_TRUE(outcome.done_ids.empty());
    EXPECT_TRUE(done.empty());
    // The stop is looked at once a mebibyte: far less than the whole file.
    EXPECT_LE(reads_after_the_stop, 128u) << "the reading went on after the stop";
    EXPECT_EQ(fs::file_size(destination / "grande.bin"), kBigBytes);
    EXPECT_EQ(fs::file_size(big), kBigBytes);
    EXPECT_EQ(testing::read_all(destination / "piccolo.txt"), "piccolo") << "no document starts after the stop";
    EXPECT_EQ(log.messages(LogLevel::Info, "brivo_lib::organizer"),
              std::vector<std::string>{"chiusura: controllo di grande.bin fermato, resta com'era"});
}

INSTANTIATE_TEST_SUITE_P(Reads, UndoReadBackStopTest,
                         ::testing::Values(ReadBackStop{"OfTheTidiedCopy", false}, ReadBackStop{"OfTheOriginal", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::organizer
