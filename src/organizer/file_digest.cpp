// Hashing a whole file in 8 KiB pieces.
#include "organizer/file_digest.h"

#include "common/fileops.h"
#include "common/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace brivo::organizer {

namespace {
constexpr std::size_t HASH_BUFFER_BYTES = 8192;
}

IoResult<FileDigest> sha256_file_hex(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO under the name must not block the open.
    const int fd = fileops::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    const auto fail = [fd](int error) {
        fileops::close(fd);
        return std::unexpected(IoError::from_errno(error));
    };
    struct stat info {};
    if (fileops::fstat(fd, &info) != 0) return fail(errno);
    if (!S_ISREG(info.st_mode)) return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    Sha256 hash;
    FileDigest digest;
    char buffer[HASH_BUFFER_BYTES];
    for (;;) {
        const ssize_t n = fileops::read(fd, buffer, sizeof buffer);
        if (n < 0) return fail(errno);
        if (n == 0) break;
        hash.update(buffer, static_cast<std::size_t>(n));
        digest.size += static_cast<std::uint64_t>(n);
    }
    fileops::close(fd);
    digest.sha256 = hash.finish_hex();
    return digest;
}

}  // namespace brivo::organizer
