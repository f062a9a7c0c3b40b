// The naming schemes for new and set-aside files, and the search for a free name.
#include "common/files.h"

#include "common/fileops.h"
#include "common/log.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::inline common {
namespace {

// Keeps a candidate in the folder of the original, so set_aside can rename to it without moving
// data elsewhere.
fs::path sibling(const fs::path& path, const std::string& name) {
    return path.parent_path() / name;
}

}  // namespace

// The first candidate has no number: "a.txt.bak", then "a.txt.bak-2".
fs::path bak_candidate(const fs::path& path, int n) {
    std::string name = path.filename().string() + ".bak";
    if (n > 1) name += fmt::format("-{}", n);
    return sibling(path, name);
}

// Unlike the ".bak" scheme, this one numbers the first candidate too: tag "old" gives
// "a.txt.old-1".
fs::path tagged_candidate(const fs::path& path, std::string_view tag, int n) {
    return sibling(path, fmt::format("{}.{}-{}", path.filename().string(), tag, n));
}

fs::path underscore_candidate(const fs::path& path, int n) {
    if (n <= 1) return path;
    // Split at the last ".": "report.final.pdf" -> "report.final" + "pdf".
    std::string name = path.filename().string();
    // A leading dot counts as well: ".env" with n = 2 has an empty stem and becomes "_2.env".
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return sibling(path, fmt::format("{}_{}", name, n));
    return sibling(path, fmt::format("{}_{}.{}", name.substr(0, dot), n, name.substr(dot + 1)));
}

// lstat does not follow links, so a dangling link counts as taken. So does a path that cannot be
// examined, for example for lack of permission: only ENOENT means free.
bool name_is_free(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// stat follows links, so this is true for a dangling link, where name_is_free says false.
bool stat_fails(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0;
}

// Only looks and reserves nothing: another process can take the name before the caller uses it.
// Use create_first_free where the name must be claimed. An empty is_free means name_is_free.
std::optional<fs::path> first_free_name(const NameCandidate& candidate, int max,
                                        const std::function<bool(const fs::path&)>& is_free) {
    for (int n = 1; n <= max; ++n) {
        fs::path path = candidate(n);
        if (is_free ? is_free(path) : name_is_free(path)) return path;
    }
    return std::nullopt;
}

IoResult<CreatedFile> create_first_free(const NameCandidate& candidate, int max, int mode) {
    for (int n = 1; n <= max; ++n) {
        fs::path path = candidate(n);
        // O_EXCL makes the test and the creation one step, so two callers cannot both create the
        // same name. The caller owns the returned descriptor and must close it.
        int fd = fileops::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(mode));
        if (fd >= 0) return CreatedFile{std::move(path), fd};
        // Only a taken name is worth another number; an error such as a missing folder would come
        // back for each one.
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::other("troppi file con lo stesso nome"));
}

std::string fit_file_stem(std::string_view stem, std::size_t max_bytes) {
    if (stem.size() <= max_bytes) return std::string(stem);
    constexpr std::string_view kEllipsis = "…";
    // With no room even for the ellipsis, the result is empty.
    if (max_bytes < kEllipsis.size()) return {};
    // "caffè nero" with a limit of 8 starts at keep = 5, the second byte of "è", and steps back to
    // 4: "caff…", 7 bytes.
    std::size_t keep = max_bytes - kEllipsis.size();
    // Back to the start of a character, so no sequence is cut in two.
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return std::string(stem.substr(0, keep)) + std::string(kEllipsis);
}

namespace {

constexpr int kMaxNameNumber = 999;

// The wanted name, its stem shortened so that even "stem_999.ext" stays within
// the file system's 255 bytes.
std::string fitted_name(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    // For ".pdf" this sets aside 4 + 4 bytes. The min stops the unsigned subtraction from wrapping
    // on a very long extension; room is then 0 and the stem is dropped.
    const std::size_t room = kMaxFileNameBytes - std::min(kMaxFileNameBytes, ext.size() + 4);  // "_999"
    return fit_file_stem(stem, room) + std::string(ext);
}

// A flush interrupted by a signal is repeated; any other failure goes to the caller.
IoResult<void> flush_file(int fd) {
    int synced;
    do {
        synced = fileops::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

// Where the file system takes unnamed files: written and flushed without a name,
// then linked under the first free one, so that no kill or power cut ever leaves a
// half-written file under a real name. Nothing when O_TMPFILE is refused here.
std::optional<IoResult<fs::path>> create_unnamed_then_link(const fs::path& folder, const fs::path& first,
                                                           const FileWriter& writer) {
    // O_EXCL must not be added here: together with O_TMPFILE it forbids linking the file later.
    const int fd = fileops::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // These errors mean that unnamed files are not supported here, so the caller takes its
        // other route. Anything else is a real failure and is returned as one.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
        return IoResult<fs::path>(std::unexpected(IoError::from_errno(errno)));
    }
    auto fail = [&](IoError error) {
        fileops::close(fd);  // the unnamed file goes with its last descriptor
        return IoResult<fs::path>(std::unexpected(std::move(error)));
    };
    if (auto written = writer(fd); !written) return fail(written.error());
    if (auto flushed = flush_file(fd); !flushed) return fail(flushed.error());
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        fs::path path = underscore_candidate(first, n);
        // A taken name gives EEXIST and leads to the next number. The data stays in the open file,
        // so the writer is not run again.
        if (fileops::link_open_file(fd, path.c_str()) == 0) {
            fileops::close(fd);
            // The file is complete and has its name by now, so a failed folder sync is only
            // logged; an error would tell the caller that nothing was created.
            if (auto synced = sync_folder(folder); !synced)
                log_warn("brivo_lib::common", "sincronizzazione della cartella {}: {}", folder.string(),
                         synced.error().text());
            return IoResult<fs::path>(std::move(path));
        }
        if (errno != EEXIST) return fail(IoError::from_errno(errno));
    }
    return fail(IoError::other("troppi file con lo stesso nome"));
}

}  // namespace

IoResult<fs::path> create_unique_file(const fs::path& folder, std::string_view name, const FileWriter& writer) {
    const fs::path first = folder / fitted_name(name);
    // An empty optional comes back only before the writer has run, so the fallback below never
    // makes it run twice. A returned error is final.
    if (auto linked = create_unnamed_then_link(folder, first, writer)) return std::move(*linked);
    auto created = create_first_free([&](int n) { return underscore_candidate(first, n); }, kMaxNameNumber);
    if (!created) return std::unexpected(created.error());
    // On this route the file has its real name before it is written, so a failed write or flush
    // must remove it again.
    auto discard = [&](IoError error) -> IoResult<fs::path> {
        fileops::close(created->fd);
        ::unlink(created->path.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writer(created->fd); !written) return discard(written.error());
    if (auto flushed = flush_file(created->fd); !flushed) return discard(flushed.error());
    fileops::close(created->fd);
    return created->path;
}

IoResult<fs::path> set_aside(const fs::path& path, const NameCandidate& candidate, int max) {
    auto target = first_free_name(candidate, max);
    if (!target) return std::unexpected(IoError::other("no free name"));
    // rename replaces an existing target, hence the search for a free name first. If it fails, the
    // original keeps its name.
    if (fileops::rename(path.c_str(), target->c_str()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return *target;
}

}  // namespace brivo::common
