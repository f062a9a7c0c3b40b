// Volumes and file-system types, from the kernel's mount table
// (/proc/self/mountinfo): statfs gives one number for every FUSE mount, the
// mount table names the real type ("fuse.sshfs").
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::desktop {

struct MountEntry {
    std::filesystem::path mount_point;
    std::string type;  // as the kernel names it: "ext4", "vfat", "fuse.sshfs"
    bool operator==(const MountEntry&) const = default;
};

// The entries of a mountinfo text, in order (octal escapes in mount points decoded).
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The mount holding an absolute, canonical path: the longest mount point that
// contains it; the later entry wins between equal ones (it is mounted over).
std::optional<MountEntry> mount_holding(std::span<const MountEntry> mounts, const std::filesystem::path& path);

// The type name callers compare, lower-cased: vfat -> "msdos", exfat -> "exfat",
// ntfs/ntfs3/fuseblk -> "ntfs", nfs/nfs4 -> "nfs", cifs/smb3 -> "smbfs",
// fuse.sshfs -> "sshfs", any other type as the kernel names it.
std::string volume_type_name(std::string_view kernel_type);

// Whether a kernel type is a file system reached over the network.
bool is_network_type(std::string_view kernel_type);

// The type name of the volume holding the path's nearest existing ancestor; none
// when nothing exists, the mount table cannot be read or the name is empty.
std::optional<std::string> filesystem_type_at(const std::filesystem::path& path);
// True when the (existing) path lies on a network file system; false when it
// cannot be told.
bool network_volume_at(const std::filesystem::path& path);

}  // namespace brivo::desktop
