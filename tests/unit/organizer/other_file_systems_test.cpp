// The copy and the undo on file systems other than the one of the originals: the
// shared-memory folder (when it is another file system), and a small tmpfs, an
// ext2 image and a vfat image mounted by the test where the machine lets it
// (root, and the kernel offers the file system), each skipped with the reason
// otherwise.
#include "common/fileops.h"
#include "common/text.h"
#include "desktop/fake/fake_platform.h"
#include "desktop/linux/linux_platform.h"
#include "disk_fixture.h"
#include "organizer/undo_on_disk.h"
#include "organizer/verified_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using testing::real_platform;
using testing::CopyTree;
using testing::snapshot;
using testing::TempDir;

bool kernel_offers(const std::string& type) {
    std::ifstream list("/proc/filesystems");
    for (std::string line; std::getline(list, line);)
        if (line.ends_with("\t" + type)) return true;
    return false;
}

// A file system the test mounts in a folder of its own, unmounted at the end.
class TestMount {
public:
    // tmpfs of `size_kib`, or an image of that size made with mkfs.<type> and
    // mounted through a loop device.
    TestMount(const std::string& type, std::size_t size_kib) {
        if (::geteuid() != 0) {
            why_not_ = "mounting needs root";
            return;
        }
        if (!kernel_offers(type)) {
            why_not_ = "the kernel here offers no " + type;
            return;
        }
        point_ = dir_ / "mnt";
        fs::create_directories(point_);
        std::string command;
        if (type == "tmpfs") {
            if (::mount("none", point_.c_str(), "tmpfs", 0, ("size=" + std::to_string(size_kib) + "k").c_str()) != 0) {
                why_not_ = "tmpfs cannot be mounted here";
                return;
            }
        } else {
            const fs::path image = dir_ / "stick.img";
            { std::ofstream(image).flush(); }
            fs::resize_file(image, size_kib * 1024);
            const std::string make = type == "vfat" ? "mkfs.vfat -n BRIVO" : "mkfs." + type + " -q -F";
            command = make + " '" + image.string() + "' >/dev/null 2>&1 && mount -o loop '" + image.string() +
                      "' '" + point_.string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                why_not_ = "a " + type + " image cannot be made or mounted here";
                return;
            }
        }
        mounted_ = true;
    }
    ~TestMount() {
        if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const fs::path& point() const { return point_; }

private:
    TempDir dir_;
    fs::path point_;
    bool mounted_ = false;
    std::string why_not_;
};

bool trash_info_under(const fs::path& root, const std::string& name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.starts_with(name) && file.ends_with(".trashinfo")) return true;
    }
    return false;
}

// Copy onto the other file system, then undo: the originals untouched, the copies
// in a Trash with their info files, the created folders gone.
void copy_and_undo_into_the_trash(const fs::path& other) {
    CopyTree tree;
    const fs::path destination = other / "Riordinati" / "Fatture";
    const CopyOutcome copy = copy_batch(real_platform(), tree.requests, destination);
    ASSERT_EQ(copy.copied, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(copy.created_dirs, 2u);
    EXPECT_EQ(snapshot(destination), tree.originals);
    const RestoreOutcome outcome = restore_files(real_platform(), testing::undo_request_for(copy, destination, false));
    ASSERT_TRUE(outcome.kept.empty()) << outcome.kept.front().reason;
    EXPECT_EQ(outcome.removed, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(snapshot(tree.sources), tree.originals);
    EXPECT_FALSE(fs::exists(other / "Riordinati"));
    const fs::path home_trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    for (const char* name : {"a.pdf", "b.txt", "c.pdf"})
        EXPECT_TRUE(trash_info_under(other, name) || trash_info_under(home_trash, name)) << name;
}

TEST(OtherFileSystemTest, SharedMemoryCopyAndUndo) {
    struct stat mine {}, shm {};
    if (::stat(fs::temp_directory_path().c_str(), &mine) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        mine.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable file system here";
    TempDir other(fs::path("/dev/shm"));
    CopyTree tree;
    const fs::path destination = other / "Fatture";
    const CopyOutcome copy = copy_batch(real_platform(), tree.requests, destination);
    ASSERT_EQ(copy.copied.size(), 3u);
    EXPECT_EQ(snapshot(destination), tree.originals);

    // GIO keeps no Trash on system mounts such as /dev/shm: the copies stay, told so.
    const RestoreOutcome undone = restore_files(real_platform(), testing::undo_request_for(copy, destination, false));
    for (const FileIssue& kept : undone.kept)
        EXPECT_EQ(kept.reason, "La lascio: non sono riuscita a metterla nel Cestino (il Cestino non è disponibile).");
    EXPECT_EQ(undone.kept.size() + undone.removed.size(), 3u);
    EXPECT_EQ(snapshot(tree.sources), tree.originals);

    // A move is put back across the devices.
    CopyTree moved;
    const fs::path second = other / "Spostati";
    const CopyOutcome move = copy_batch(real_platform(), moved.requests, second);
    for (const auto& [name, bytes] : moved.originals) fs::remove(moved.sources / name);
    UndoRequest request = testing::undo_request_for(move, second, true);
    request.portable = true;
    EXPECT_EQ(restore_files(real_platform(), request).restored, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(snapshot(moved.sources), moved.originals);
    EXPECT_FALSE(fs::exists(second));
}

// GIO keeps Trash folders on ordinary mounted file systems (not on tmpfs).
TEST(OtherFileSystemTest, Ext2ImageCopyIsUndoneIntoTheTrash) {
    TestMount mount("ext2", 65536);  // room for the 50 MiB margin
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    copy_and_undo_into_the_trash(mount.point());
}

// The disk really fills up during the copy (the free-space check is told there is room).
void disk_fills_up(const fs::path& other) {
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        ScopedUiLanguage scoped(language);
        TempDir dir;
        const std::string big = testing::pattern_bytes(3 * 1048576, 'g');
        const fs::path source = dir.write("grande.pdf", big);
        const fs::path small = dir.write("piccolo.txt", "ok");
        desktop::FakePlatform roomy;
        const fs::path destination = other / (language == UiLanguage::Italian ? "it" : "en");
        const CopyOutcome outcome = copy_batch(roomy, {{source, "grande.pdf"}, {small, "piccolo.txt"}}, destination);
        EXPECT_EQ(outcome.failed, (std::vector<FileIssue>{
                                      {"grande.pdf", language == UiLanguage::Italian ? "Il disco è pieno." : "The disk is full."}}));
        EXPECT_EQ(outcome.copied, std::vector<std::string>{"piccolo.txt"});
        EXPECT_EQ(snapshot(destination), (testing::Snapshot{{"piccolo.txt", "ok"}}));
        EXPECT_EQ(testing::read_all(source), big);
        fs::remove_all(destination);
    }
}

TEST(OtherFileSystemTest, TmpfsDiskFull) {
    TestMount mount("tmpfs", 2048);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    disk_fills_up(mount.point());
}

TEST(OtherFileSystemTest, VfatHasNoHardLinksYetNothingIsOverwritten) {
    TestMount mount("vfat", 65536);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    CopyTree tree;
    const fs::path destination = mount.point() / "Fatture";
    fs::create_directories(destination);
    std::ofstream(destination / "a.pdf") << "già qui";
    std::vector<fileops::Call> calls;
    CopyOutcome outcome;
    {
        fileops::ScopedFaults log({.log_calls = true});
        outcome = copy_batch(real_platform(), tree.requests, destination);
        calls = log.calls();
    }
    EXPECT_EQ(outcome.copied, (std::vector<std::string>{"a_2.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(testing::read_all(destination / "a.pdf"), "già qui");
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const fileops::Call& c) { return c.op == fileops::Op::RenameNoReplace; }));
    copy_and_undo_into_the_trash(mount.point() / "altro");
}

TEST(OtherFileSystemTest, VfatDiskFull) {
    TestMount mount("vfat", 2048);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    disk_fills_up(mount.point());
}

}  // namespace
}  // namespace brivo::organizer
