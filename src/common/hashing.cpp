// SHA-256 (OpenSSL) and random bytes (getrandom).
#include "common/files.h"

#include "common/fileops.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>
#include <unistd.h>

namespace brivo::inline common {
namespace {

// Takes the high four bits of each byte first, so 0xaf becomes "af" and the text has exactly two
// digits per byte.
std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// Lets a Digest free its OpenSSL context on every return path, including the early error returns
// of sha256_file.
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// A failing digest or random source means a broken system, not a condition callers handle.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "brivo: %s\n", what);
    std::abort();
}

Digest new_sha256() {
    Digest context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        fatal("SHA-256 unavailable");
    return context;
}

// Ends the digest and formats it; SHA-256 sets `size` to 32, giving 64 digits. The context takes
// no more data afterwards without a new init, which is why finish_hex may be called once only.
std::string finish(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) fatal("SHA-256 failed");
    return to_hex(digest, size);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Digest context = new_sha256();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

// Hashes the file block by block, so memory use depends on `block_bytes` and not on the file size.
// The block size does not affect the digest.
IoResult<std::string> sha256_file(const fs::path& path, std::size_t block_bytes) {
    int fd = fileops::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    Digest context = new_sha256();
    // A zero-byte read returns 0, which the loop below would take for the end of the file.
    if (block_bytes == 0) block_bytes = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[block_bytes]);
    for (;;) {
        ssize_t n = fileops::read(fd, buffer.get(), block_bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Captured before the close, which may change errno.
            IoError error = IoError::from_errno(errno);
            fileops::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(n));
    }
    fileops::close(fd);
    return finish(context.get());
}

// The header holds the context as a plain void*, so ownership is released from the Digest here and
// the destructor must free it.
Sha256::Sha256() : context_(new_sha256().release()) {}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

// Piece boundaries do not matter: "ab" then "c" gives the digest of "abc".
void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string Sha256::finish_hex() {
    return finish(static_cast<EVP_MD_CTX*>(context_));
}

// Returns 2 * `bytes` digits; for 0 the loop is skipped and the text is empty.
std::string random_hex(std::size_t bytes) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes == 0 ? 1 : bytes]);
    std::size_t filled = 0;
    while (filled < bytes) {
        // getrandom may deliver less than asked, so each round requests only the part still
        // unfilled.
        ssize_t n = ::getrandom(buffer.get() + filled, bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fatal("getrandom failed");
        }
        filled += static_cast<std::size_t>(n);
    }
    return to_hex(buffer.get(), bytes);
}

}  // namespace brivo::common
