/*
 * Checks how a path is matched to the filesystem that holds it. parse_mountinfo turns the kernel's
 * mount list into mount points with types, mount_holding picks the entry for a path, and the type
 * is then translated to the name callers compare or judged as network or local. Most tests use the
 * fixed list below; the last one asks the running system.
 */
#include "desktop/volumes.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;

// The optional fields before the lone dash vary from none to two here, so the type can only be
// found after the dash. \040 is the kernel's octal escape for a space, and the last line has no
// newline.
constexpr std::string_view MOUNTINFO =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "40 22 8:3 / /home rw,relatime shared:20 - btrfs /dev/sda3 rw\n"
    "41 40 8:17 / /media/u/My\\040Disk rw,nosuid master:3 shared:4 - vfat /dev/sdb1 rw,uid=1000\n"
    "42 22 0:50 / /mnt/share rw - cifs //nas/share rw\n"
    "43 22 0:51 / /mnt/share rw - fuse.sshfs u@host: rw\n"
    "broken line without a separator\n"
    "44 22 0:52 / /run/media/u/STICK rw - exfat /dev/sdc1 rw";

TEST(VolumesTest, MountinfoLinesGiveMountPointsAndTypes) {
    const auto mounts = parse_mountinfo(MOUNTINFO);
    // Eight lines give seven entries, because the one without a separator is skipped.
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[0], (MountEntry{"/", "ext4"}));
    EXPECT_EQ(mounts[3], (MountEntry{"/media/u/My Disk", "vfat"}));
    EXPECT_EQ(mounts[5], (MountEntry{"/mnt/share", "fuse.sshfs"}));
    EXPECT_EQ(mounts[6], (MountEntry{"/run/media/u/STICK", "exfat"}));
}

TEST(VolumesTest, ThePathBelongsToTheDeepestMountHoldingIt) {
    const auto mounts = parse_mountinfo(MOUNTINFO);
    struct Case {
        const char* path;
        const char* type;
    };
    // A mount holds a path only at a whole component: /homework begins with /home and "My
    // Diskette" with "My Disk", yet both belong to the root mount.
    const Case cases[] = {
        {"/etc/hostname", "ext4"},
        {"/homework/x", "ext4"},
        {"/home", "btrfs"},
        {"/home/u/doc.pdf", "btrfs"},
        {"/media/u/My Disk/a.pdf", "vfat"},
        {"/media/u/My Diskette", "ext4"},
        {"/mnt/share/x", "fuse.sshfs"},  // mounted over the earlier cifs mount
    };
    for (const Case& c : cases) {
        auto mount = mount_holding(mounts, c.path);
        ASSERT_TRUE(mount) << c.path;
        EXPECT_EQ(mount->type, c.type) << c.path;
    }
}

TEST(VolumesTest, TypeNamesCallersCompare) {
    struct Case {
        const char* kernel;
        const char* name;
        bool network;
    };
    // Several kernel names share one result, such as ntfs3 and fuseblk for ntfs, and capitals are
    // lowered. The network question is put to the kernel's name, not to the translated one.
    const Case cases[] = {
        {"vfat", "msdos", false},  {"exfat", "exfat", false},     {"ntfs", "ntfs", false},
        {"ntfs3", "ntfs", false},  {"fuseblk", "ntfs", false},    {"nfs", "nfs", true},
        {"nfs4", "nfs", true},     {"cifs", "smbfs", true},       {"smb3", "smbfs", true},
        {"fuse.sshfs", "sshfs", true}, {"ext4", "ext4", false},   {"BTRFS", "btrfs", false},
        {"tmpfs", "tmpfs", false}, {"9p", "9p", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volume_type_name(c.kernel), c.name) << c.kernel;
        EXPECT_EQ(is_network_type(c.kernel), c.network) << c.kernel;
    }
}

TEST(VolumesTest, TheRunningSystemAnswersForRealPaths) {
    EXPECT_EQ(filesystem_type_at("/proc/self"), "proc");
    brivo::testing::TempDir dir;
    auto here = filesystem_type_at(dir.path());
    ASSERT_TRUE(here);
    EXPECT_FALSE(here->empty());
    // Neither part of this path exists, so the nearest existing parent, the temporary folder,
    // answers for it.
    EXPECT_EQ(filesystem_type_at(dir / "missing/deeper"), here);
    // A relative path with no existing part gives nothing, rather than the type of the current
    // folder.
    EXPECT_EQ(filesystem_type_at("brivo-no-such-folder/x"), std::nullopt);
    // Presumes that the temporary folder is on a local disk.
    EXPECT_FALSE(network_volume_at(dir.path()));
    EXPECT_FALSE(network_volume_at(dir / "missing"));
}

}  // namespace
}  // namespace brivo::desktop
