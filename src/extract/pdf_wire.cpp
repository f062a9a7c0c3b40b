/*
 * Carries tagged frames over a stream socket, each a fixed header followed by a payload, with an
 * optional file descriptor passed alongside. Sending gathers the header and the caller's pieces
 * into one scatter list and pushes it out through partial sends. Receiving reads the header first,
 * checks the announced size against the limit, then reads the payload. The outcome tells a stream
 * that ended between frames from one cut inside a frame, and from a wait that the caller's
 * callback gave up.
 */
#include "extract/internal/pdf_wire.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace brivo::extract::pdf_wire {

namespace {

// Four bytes of tag, then eight of payload size, both copied in the machine's own byte order, so
// the two ends must share it.
constexpr std::size_t kHeader = 12;

// Sends every byte of `io` (advanced past what was sent) in as few calls as
// the socket takes; `fd` travels with the first byte.
bool send_pieces(int socket, std::vector<iovec>& io, int fd) {
    std::size_t first = 0;
    bool fd_pending = fd >= 0;
    while (first < io.size()) {
        msghdr message{};
        message.msg_iov = io.data() + first;
        // One call accepts at most IOV_MAX entries; a longer list goes out over several rounds.
        message.msg_iovlen = std::min<std::size_t>(io.size() - first, IOV_MAX);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (fd_pending) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Cleared only after a successful send, so an interrupted call attaches the descriptor
        // again and later rounds never send a duplicate.
        fd_pending = false;
        auto left = static_cast<std::size_t>(sent);
        // With entries of 12, 5 and 20 bytes and 15 sent, the first is skipped and the second
        // resumes 3 bytes in with 2 left. Empty pieces are skipped too, as 0 >= 0 holds.
        while (first < io.size() && left >= io[first].iov_len) {
            left -= io[first].iov_len;
            ++first;
        }
        if (first < io.size()) {
            io[first].iov_base = static_cast<char*>(io[first].iov_base) + left;
            io[first].iov_len -= left;
        }
    }
    return true;
}

// Reads exactly `size` bytes, counting them in `got`; the first read may bring a descriptor.
Received read_exact(int socket, char* data, std::size_t size, int* fd, const std::function<bool(int)>& wait,
                    std::size_t& got) {
    got = 0;
    while (got < size) {
        // Asked before every read, so a limit can also stop a frame half received; without a
        // callback the read itself waits.
        if (wait && !wait(socket)) return Received::Stopped;
        ssize_t n;
        if (fd != nullptr && got == 0) {
            iovec io{data, size};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
            if (n > 0) {
                for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
                        int passed;
                        std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
                        if (*fd >= 0) ::close(*fd);
                        *fd = passed;
                    }
                }
            }
        } else {
            n = ::recv(socket, data + got, size - got, 0);
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Received::Broken;
        }
        // End of stream is a clean close only before the first byte.
        if (n == 0) return got == 0 ? Received::Closed : Received::Broken;
        got += static_cast<std::size_t>(n);
    }
    return Received::Frame;
}

}  // namespace

bool send_frame(int socket, std::uint32_t tag, std::span<const std::string_view> pieces, int fd) {
    std::uint64_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    char header[kHeader];
    std::memcpy(header, &tag, 4);
    std::memcpy(header + 4, &size, 8);
    std::vector<iovec> io;
    io.reserve(pieces.size() + 1);
    io.push_back(iovec{header, kHeader});
    // The entries only borrow the pieces' memory, which must stay valid until the send returns.
    for (std::string_view piece : pieces) io.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    return send_pieces(socket, io, fd);
}

bool send_frame(int socket, std::uint32_t tag, std::string_view payload, int fd) {
    return send_frame(socket, tag, std::span<const std::string_view>(&payload, 1), fd);
}

// On success the caller owns any descriptor in `frame.fd` and must close it; on every other result
// it is already closed here and set to -1.
Received receive_frame(int socket, Frame& frame, const std::function<bool(int)>& wait) {
    frame = Frame{};
    char header[kHeader];
    std::size_t got_bytes = 0;
    Received got = read_exact(socket, header, kHeader, &frame.fd, wait, got_bytes);
    if (got != Received::Frame) {
        if (frame.fd >= 0) ::close(frame.fd);
        frame.fd = -1;
        return got;
    }
    std::uint64_t size = 0;
    std::memcpy(&frame.tag, header, 4);
    std::memcpy(&size, header + 4, 8);
    if (size > kMaxPayload) {
        if (frame.fd >= 0) ::close(frame.fd);
        frame.fd = -1;
        return Received::Broken;
    }
    // Never filled ahead of the data: the announced size is only address space
    // until its bytes arrive, so a reply that announces much and sends little
    // costs little.
    frame.payload.resize_and_overwrite(size, [&](char* data, std::size_t) {
        got = read_exact(socket, data, size, nullptr, wait, got_bytes);
        return got_bytes;
    });
    // The header has already arrived, so a close before the first payload byte is a cut frame, not
    // a clean end.
    if (got == Received::Closed) got = size == 0 ? Received::Frame : Received::Broken;
    if (got != Received::Frame) {
        if (frame.fd >= 0) ::close(frame.fd);
        frame.fd = -1;
    }
    return got;
}

}  // namespace brivo::extract::pdf_wire
