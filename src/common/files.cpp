// Reading, writing and atomically replacing small files.
#include "common/files.h"

#include "common/fileops.h"
#include "common/log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::inline common {
namespace {

IoError last_error() {
    return IoError::from_errno(errno);
}

// Closes and removes a temporary file after a failed step; the step's error wins.
IoError abandon_temp(int fd, const fs::path& temp, IoError error) {
    fileops::close(fd);
    ::unlink(temp.c_str());
    return error;
}

}  // namespace

IoResult<std::string> read_file(const fs::path& path) {
    // O_NONBLOCK so that a FIFO under the name cannot hang the open.
    int fd = fileops::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_error());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        IoError error = last_error();
        fileops::close(fd);
        return std::unexpected(error);
    }
    if (!S_ISREG(info.st_mode)) {
        fileops::close(fd);
        return std::unexpected(IoError::from_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = fileops::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            IoError error = last_error();
            fileops::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    fileops::close(fd);
    return bytes;
}

IoResult<void> atomic_replace(const fs::path& path, std::string_view bytes, const fs::path& temp) {
    int fd = fileops::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    if (fileops::write_all(fd, bytes.data(), bytes.size()) < 0)
        return std::unexpected(abandon_temp(fd, temp, last_error()));
    if (fileops::fsync(fd) != 0) return std::unexpected(abandon_temp(fd, temp, last_error()));
    if (fileops::rename(temp.c_str(), path.c_str()) != 0)
        return std::unexpected(abandon_temp(fd, temp, last_error()));
    // Closed after the rename; the data is on disk already, so a close error changes nothing.
    fileops::close(fd);
    // The new file is in place whatever happens now; a folder that cannot be synced
    // only weakens the guarantee against a power cut, so it is not a failed replace.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (auto synced = sync_folder(folder); !synced)
        log_warn("brivo_lib::common", "sincronizzazione della cartella {}: {}", folder.string(),
                 synced.error().text());
    return {};
}

fs::path json_temp_path(const fs::path& path) {
    fs::path temp = path;
    temp.replace_extension("json.tmp");
    return temp;
}

IoResult<void> write_file(const fs::path& path, std::string_view bytes, bool flush) {
    int fd = fileops::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    bool ok = fileops::write_all(fd, bytes.data(), bytes.size()) >= 0 && (!flush || fileops::fsync(fd) == 0);
    IoError error = ok ? IoError{} : last_error();
    if (fileops::close(fd) != 0 && ok) return std::unexpected(last_error());
    if (!ok) return std::unexpected(error);
    return {};
}

IoResult<void> sync_folder(const fs::path& folder) {
    int fd = fileops::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    bool ok = fileops::fsync(fd) == 0;
    IoError error = ok ? IoError{} : last_error();
    fileops::close(fd);
    if (!ok) return std::unexpected(error);
    return {};
}

}  // namespace brivo::common
