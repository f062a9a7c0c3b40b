// The naming schemes for new and set-aside files, and the search for a free name.
#include "common/files.h"

#include "common/fileops.h"

#include <fmt/core.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo {
namespace {

fs::path sibling(const fs::path& path, const std::string& name) {
    return path.parent_path() / name;
}

}  // namespace

fs::path bak_candidate(const fs::path& path, int n) {
    std::string name = path.filename().string() + ".bak";
    if (n > 1) name += fmt::format("-{}", n);
    return sibling(path, name);
}

fs::path tagged_candidate(const fs::path& path, std::string_view tag, int n) {
    return sibling(path, fmt::format("{}.{}-{}", path.filename().string(), tag, n));
}

fs::path underscore_candidate(const fs::path& path, int n) {
    if (n <= 1) return path;
    // Split at the last ".": "report.final.pdf" -> "report.final" + "pdf".
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return sibling(path, fmt::format("{}_{}", name, n));
    return sibling(path, fmt::format("{}_{}.{}", name.substr(0, dot), n, name.substr(dot + 1)));
}

bool name_is_free(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool stat_fails(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0;
}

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
        int fd = fileops::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(mode));
        if (fd >= 0) return CreatedFile{std::move(path), fd};
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::other("troppi file con lo stesso nome"));
}

IoResult<fs::path> create_unique_file(const fs::path& folder, std::string_view name, const FileWriter& writer) {
    const fs::path first = folder / std::string(name);
    auto created = create_first_free([&](int n) { return underscore_candidate(first, n); }, 999);
    if (!created) return std::unexpected(created.error());
    auto discard = [&](IoError error) -> IoResult<fs::path> {
        fileops::close(created->fd);
        ::unlink(created->path.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writer(created->fd); !written) return discard(written.error());
    int synced;
    do {
        synced = fileops::fsync(created->fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) return discard(IoError::from_errno(errno));
    fileops::close(created->fd);
    return created->path;
}

IoResult<fs::path> set_aside(const fs::path& path, const NameCandidate& candidate, int max) {
    auto target = first_free_name(candidate, max);
    if (!target) return std::unexpected(IoError::other("no free name"));
    if (fileops::rename(path.c_str(), target->c_str()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return *target;
}

}  // namespace brivo
