#include "extract/internal/pdf_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brivo::pdf_wire {

namespace {

constexpr std::size_t kHeader = 12;

bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads exactly `size` bytes; the first read may bring a descriptor.
Received read_exact(int socket, char* data, std::size_t size, int* fd, const std::function<bool(int)>& wait) {
    std::size_t got = 0;
    while (got < size) {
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
        if (n == 0) return got == 0 ? Received::Closed : Received::Broken;
        got += static_cast<std::size_t>(n);
    }
    return Received::Frame;
}

}  // namespace

bool send_frame(int socket, std::uint32_t tag, std::string_view payload, int fd) {
    char header[kHeader];
    const std::uint64_t size = payload.size();
    std::memcpy(header, &tag, 4);
    std::memcpy(header + 4, &size, 8);
    if (fd < 0) {
        return send_all(socket, header, kHeader) && send_all(socket, payload.data(), payload.size());
    }
    iovec io{header, kHeader};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return false;
    const auto done = static_cast<std::size_t>(sent);
    return send_all(socket, header + done, kHeader - done) && send_all(socket, payload.data(), payload.size());
}

Received receive_frame(int socket, Frame& frame, const std::function<bool(int)>& wait) {
    frame = Frame{};
    char header[kHeader];
    Received got = read_exact(socket, header, kHeader, &frame.fd, wait);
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
    frame.payload.resize(size);
    got = read_exact(socket, frame.payload.data(), size, nullptr, wait);
    if (got == Received::Closed) got = size == 0 ? Received::Frame : Received::Broken;
    if (got != Received::Frame) {
        if (frame.fd >= 0) ::close(frame.fd);
        frame.fd = -1;
    }
    return got;
}

}  // namespace brivo::pdf_wire
