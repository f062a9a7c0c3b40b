// One listing of the watched folder. Names are tested before any metadata read,
// so entries skipped by name cost nothing beyond the listing itself.
#include "common/fileops.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "watcher/watcher.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace brivo::watcher {

namespace {

// The configured extensions as compared: leading dots stripped, lower case.
std::vector<std::string> normalised(const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    out.reserve(extensions.size());
    for (const std::string& extension : extensions) {
        const std::size_t start = extension.find_first_not_of('.');
        out.push_back(start == std::string::npos ? std::string() : unicode::lower_full(extension.substr(start)));
    }
    return out;
}

bool wanted_name(std::string_view name, const std::vector<std::string>& extensions) {
    if (!utf8::is_valid(name)) return false;
    if (name.starts_with('.') || name.starts_with("~$")) return false;
    // Names that are mostly ASCII take the cheap path; the full mapping is only
    // needed where a byte above 0x7f appears.
    std::string lower;
    if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        lower.assign(name);
        for (char& c : lower) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    } else {
        lower = unicode::lower_full(name);
    }
    if (lower.ends_with(".crdownload") || lower.ends_with(".part") || lower.ends_with(".download")) return false;
    const std::size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view extension = std::string_view(lower).substr(dot + 1);
    return std::ranges::find(extensions, extension) != extensions.end();
}

struct FolderCloser {
    void operator()(DIR* dir) const { fileops::closedir(dir); }
};

}  // namespace

IoResult<std::vector<WatchedFile>> scan_watched_folder(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& extensions) {
    const std::vector<std::string> accepted = normalised(extensions);
    std::unique_ptr<DIR, FolderCloser> dir(fileops::opendir(folder.c_str()));
    if (!dir) return std::unexpected(IoError::from_errno(errno));
    std::vector<WatchedFile> files;
    for (;;) {
        const dirent* entry = fileops::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(IoError::from_errno(errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (accepted.empty() || !wanted_name(name, accepted)) continue;
        struct stat info {};
        if (fileops::fstatat(dir.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // it vanished between the listing and now
            return std::unexpected(IoError::from_errno(errno));
        }
        if (!S_ISREG(info.st_mode)) continue;
        files.push_back(WatchedFile{.name = std::string(name),
                                    .size = static_cast<std::uint64_t>(info.st_size),
                                    .mtime = std::max<std::int64_t>(0, info.st_mtim.tv_sec)});
    }
    return files;
}

}  // namespace brivo::watcher
