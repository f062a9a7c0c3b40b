// Hashing a whole file in 8 KiB pieces.
#include "organizer/file_digest.h"

#include "common/fileops.h"
#include "common/files.h"

#include <cerrno>
#ifdef BRIVO_TEST_PROBE
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#endif
#include <fcntl.h>
#include <sys/stat.h>

namespace brivo::organizer {

namespace {
constexpr std::size_t HASH_BUFFER_BYTES = 8192;
// How many pieces are read between two looks at the stop: 1 MiB.
constexpr std::uint64_t PIECES_PER_LOOK = 128;

#ifdef BRIVO_TEST_PROBE
// Test builds: BRIVO_TEST_READ_BYTES_PER_SECOND holds every reading that a quit
// may stop to that pace, so that an end-to-end test can stop one in the middle.
void keep_test_pace(std::chrono::steady_clock::time_point start, std::uint64_t read) {
    static const std::uint64_t pace = [] {
        std::uint64_t value = 0;
        if (const char* text = std::getenv("BRIVO_TEST_READ_BYTES_PER_SECOND"); text != nullptr)
            std::from_chars(text, text + std::char_traits<char>::length(text), value);
        return value;
    }();
    if (pace != 0) std::this_thread::sleep_until(start + std::chrono::microseconds(read * 1000000 / pace));
}
#endif

}  // namespace

IoResult<FileDigest> sha256_file_hex(const std::filesystem::path& path) { return sha256_file_hex(path, nullptr); }

IoResult<FileDigest> sha256_file_hex(const std::filesystem::path& path, const std::atomic<bool>* stop) {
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
#ifdef BRIVO_TEST_PROBE
    const auto start = std::chrono::steady_clock::now();
#endif
    for (std::uint64_t piece = 0;; ++piece) {
        if (stop != nullptr) {
            if (piece % PIECES_PER_LOOK == 0 && stop->load()) return fail(ECANCELED);
#ifdef BRIVO_TEST_PROBE
            keep_test_pace(start, digest.size);
#endif
        }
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
