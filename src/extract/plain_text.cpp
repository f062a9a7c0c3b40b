// Plain text and Markdown: the first 256 KiB, decoded, line ends made LF; a
// file whose bytes are binary is refused as damaged.
#include "extract/internal/readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brivo::extract::internal {

// Gathers the file's first bytes with repeated reads, lets decode_text_bytes choose the encoding
// or refuse them, and closes the descriptor on every path before decoding starts.
std::expected<ExtractedText, ExtractError> plain_text(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ExtractError::io_error(IoError::from_errno(errno)));
    }
    std::string bytes(kPlainTextCap, '\0');
    std::size_t filled = 0;
    while (filled < kPlainTextCap) {
        // A read may return less than asked, so each one continues at the filled offset.
        const ssize_t got = ::read(fd, bytes.data() + filled, kPlainTextCap - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(ExtractError::io_error(IoError::from_errno(error)));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Drops the unread zeros: an empty file would otherwise look all NUL and be refused, and a
    // size equal to the cap tells the decoder that a last character may be cut.
    bytes.resize(filled);
    const std::optional<std::string> text = decode_text_bytes(bytes);
    if (!text) {
        return std::unexpected(ExtractError::damaged(std::string(kTextBinary)));
    }
    return ExtractedText{normalise_line_ends(*text), 1};
}

}  // namespace brivo::extract::internal
