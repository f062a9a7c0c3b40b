/*
 * Finds which mount holds a path and turns its kernel type into an answer: a type name, or whether
 * the volume is on the network. Both path queries go through kernel_type_at, which resolves the
 * path, reads the mount table, parses it and picks the deepest mount containing the path. The
 * table is read again on each query, so later mounts are seen. A path or table that can't be read
 * gives no type, not an error.
 */
#include "desktop/volumes.h"

#include "common/files.h"
#include "desktop/folders.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace brivo::desktop {
namespace fs = std::filesystem;

namespace {

// mountinfo writes space, tab, line feed and backslash as \ooo.
std::string decode_octal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
        // Without three octal digits after it, a backslash is copied as it stands. "\040" gives
        // 0*64 + 4*8 + 0 = 32, a space. Decoded output isn't scanned again, so "\134040" becomes a
        // backslash followed by "040".
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Runs of spaces give no empty fields. The views point into the line's text, which must outlive
// them.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Compares whole components, not characters: "/mnt/usb" contains "/mnt/usb/a" but not "/mnt/usb2".
bool contains(const fs::path& mount_point, const fs::path& path) {
    auto m = mount_point.begin();
    auto p = path.begin();
    for (; m != mount_point.end(); ++m, ++p) {
        if (m->empty()) continue;  // a trailing separator
        if (p == path.end() || *m != *p) return false;
    }
    return true;
}

std::optional<std::string> kernel_type_at(const fs::path& path) {
    std::error_code ec;
    // Links must be resolved first, as the match against mount points goes by the path's text
    // alone. A path that doesn't exist fails here.
    const fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    auto table = read_file("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    const auto mounts = parse_mountinfo(*table);
    auto mount = mount_holding(mounts, real);
    if (!mount || mount->type.empty()) return std::nullopt;
    return mount->type;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = split_spaces(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // In "36 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" the "-" is at index 6 and the type at 7.
        // Optional fields push both right, so the type is found from the "-", not at a fixed
        // index.
        if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end() ||
            separator - fields.begin() < 6)
            continue;
        entries.push_back({fs::path(decode_octal(fields[4])), decode_octal(*(separator + 1))});
    }
    return entries;
}

std::optional<MountEntry> mount_holding(std::span<const MountEntry> mounts, const fs::path& path) {
    const MountEntry* best = nullptr;
    std::size_t best_depth = 0;
    for (const MountEntry& entry : mounts) {
        if (!contains(entry.mount_point, path)) continue;
        const std::size_t depth = static_cast<std::size_t>(std::distance(entry.mount_point.begin(), entry.mount_point.end()));
        // For "/mnt/usb/a", "/" has depth 1 and "/mnt/usb" depth 3, so the second wins in either
        // order. With > instead of >=, a covered mount would hide the one over it.
        if (!best || depth >= best_depth) {
            best = &entry;
            best_depth = depth;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string volume_type_name(std::string_view kernel_type) {
    const std::string type = lower(kernel_type);
    if (type == "vfat") return "msdos";
    if (type == "ntfs" || type == "ntfs3" || type == "fuseblk") return "ntfs";
    if (type == "nfs" || type == "nfs4") return "nfs";
    if (type == "cifs" || type == "smb3") return "smbfs";
    if (type == "fuse.sshfs") return "sshfs";
    return type;
}

bool is_network_type(std::string_view kernel_type) {
    // Whole names in the kernel's form, not volume_type_name's: "fuse.sshfs" matches, "sshfs"
    // doesn't.
    static constexpr std::array<std::string_view, 16> network = {
        "nfs",   "nfs4",       "cifs",        "smb3",        "smbfs",         "ncpfs",
        "afs",   "ceph",       "9p",          "coda",        "davfs",         "fuse.sshfs",
        "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.gvfsd-fuse"};
    const std::string type = lower(kernel_type);
    return std::find(network.begin(), network.end(), type) != network.end();
}

std::optional<std::string> filesystem_type_at(const fs::path& path) {
    auto existing = nearest_existing_ancestor(path);
    if (!existing) return std::nullopt;
    auto type = kernel_type_at(*existing);
    if (!type) return std::nullopt;
    return volume_type_name(*type);
}

// Unlike filesystem_type_at, this doesn't climb to an existing ancestor, so a path not yet created
// answers false.
bool network_volume_at(const fs::path& path) {
    auto type = kernel_type_at(path);
    return type && is_network_type(*type);
}

}  // namespace brivo::desktop
