// The process killed at every point of a batch copy and of a move undo: a child
// runs the job with a seam hook that sends SIGKILL before call n, for n = 1, 2 ...
// until a run completes. After each kill every document still has one whole
// visible copy, and running the job again converges and clears the leftovers.
#include "common/fileops.h"
#include "desktop/linux/linux_platform.h"
#include "disk_fixture.h"
#include "organizer/undo_on_disk.h"
#include "organizer/verified_copy.h"
#include "support/killed_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using testing::completes_when_killed_at;
using testing::CopyTree;
using testing::Snapshot;
using testing::snapshot;

// The kill suite tests the order of steps, not the device: on a memory file
// system when there is one, where flushes cost nothing.
fs::path scratch() {
    return ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Two copy buffers and a part, with few hashing reads: every kind of step is
// interrupted while the number of runs stays small.
constexpr std::size_t KILL_FIRST_FILE_BYTES = 270000;
constexpr std::uint64_t MAX_CALLS = 2000;  // far more than either job makes

std::vector<std::string> visible(const Snapshot& files) {
    std::vector<std::string> names;
    for (const auto& entry : files)
        if (testing::leftovers_in({entry}).empty()) names.push_back(entry.first);
    return names;
}

bool holds_whole(const Snapshot& files, const std::string& bytes) {
    return std::any_of(files.begin(), files.end(), [&](const auto& entry) {
        return entry.second == bytes && testing::leftovers_in({entry}).empty();
    });
}

TEST(KillTest, ABatchKilledAnywhereLeavesOnlyWholeCopiesAndARerunConverges) {
    std::uint64_t n = 1;
    for (; n < MAX_CALLS; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        CopyTree tree(scratch(), KILL_FIRST_FILE_BYTES);
        if (completes_when_killed_at(n, [&] { copy_batch(desktop::linux_platform(), tree.requests, tree.destination); }))
            break;
        EXPECT_EQ(snapshot(tree.sources), tree.originals);
        const Snapshot after_kill = snapshot(tree.destination);
        EXPECT_EQ(after_kill.at("b.txt"), tree.user_files.at("b.txt"));
        for (const std::string& name : visible(after_kill)) {
            if (name == "b.txt") continue;
            const std::string& bytes = after_kill.at(name);
            EXPECT_TRUE(std::any_of(tree.originals.begin(), tree.originals.end(),
                                    [&](const auto& o) { return o.second == bytes; }))
                << name << " is visible but not a whole copy";
        }

        const CopyOutcome rerun = copy_batch(desktop::linux_platform(), tree.requests, tree.destination);
        EXPECT_EQ(rerun.copied.size(), 3u);
        const Snapshot converged = snapshot(tree.destination);
        EXPECT_TRUE(testing::leftovers_in(converged).empty());
        for (const auto& [name, bytes] : tree.originals) EXPECT_TRUE(holds_whole(converged, bytes)) << name;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, MAX_CALLS) << "the batch never completed";
    EXPECT_GT(n, 40u) << "the hook should have interrupted many steps";
}

TEST(KillTest, AMoveUndoKilledAnywhereKeepsOneWholeCopyOfEachDocumentAndARerunConverges) {
    std::uint64_t n = 1;
    for (; n < MAX_CALLS; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        CopyTree tree(scratch(), KILL_FIRST_FILE_BYTES);
        const CopyOutcome copy = copy_batch(desktop::linux_platform(), tree.requests, tree.destination);
        ASSERT_EQ(copy.files.size(), 3u);
        for (const auto& [name, bytes] : tree.originals) fs::remove(tree.sources / name);
        UndoRequest request = testing::undo_request_for(copy, tree.destination, true);
        request.portable = true;  // deleting keeps the child away from the desktop's Trash service
        if (completes_when_killed_at(n, [&] { restore_files(desktop::linux_platform(), request); })) break;

        const Snapshot sources = snapshot(tree.sources), destination = snapshot(tree.destination);
        for (const auto& [name, bytes] : tree.originals)
            EXPECT_TRUE(holds_whole(sources, bytes) || holds_whole(destination, bytes)) << name << " has no whole copy";
        EXPECT_EQ(destination.at("b.txt"), tree.user_files.at("b.txt"));

        const RestoreOutcome rerun = restore_files(desktop::linux_platform(), request);
        // A document the killed run finished reads as gone, and is retired.
        for (const FileIssue& kept : rerun.kept)
            EXPECT_EQ(kept.reason, "Non la trovo più: forse l'hai spostata o rinominata.") << kept.name;
        EXPECT_EQ(rerun.done_ids.size(), 3u);
        const Snapshot back = snapshot(tree.sources);
        const std::vector<std::string> expected{"a.pdf", "b.txt", "c.pdf"};
        EXPECT_EQ(visible(back), expected);
        for (const auto& [name, bytes] : tree.originals) EXPECT_EQ(back.at(name), bytes);
        EXPECT_EQ(snapshot(tree.destination), tree.user_files);
        // A leftover the kill left in the source folder goes with the next copy there.
        if (!testing::leftovers_in(back).empty()) {
            copy_batch(desktop::linux_platform(), {{tree.sources / "a.pdf", "a.pdf"}}, tree.sources);
            EXPECT_TRUE(testing::leftovers_in(snapshot(tree.sources)).empty());
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, MAX_CALLS) << "the undo never completed";
    EXPECT_GT(n, 40u);
}

}  // namespace
}  // namespace brivo::organizer
