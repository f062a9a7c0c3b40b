/*
 * Runs an endless accept loop that hands each connection to its own detached thread, which reads
 * one request, records it, sends one answer and closes. Scenario switches are looked up afresh per
 * request and decide the answer in a fixed order: a forced status, then a redirect, then the file
 * itself. Two sizes run through the file path: the bytes on disk and the served size, which may
 * add padding. Ranges and announced lengths are worked out from the served size, while only the
 * disk size limits what is read. The body faults act in the send loop, after the headers have gone
 * out.
 */
#include "file_server.h"

#include "recorder.h"
#include "scenario.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace stand_in {
namespace {

// Both the size of the body buffer and the cap on one read and send. The limits in the body loop
// may only shrink a piece, or it would overrun the buffer.
constexpr std::size_t kPiece = 65536;

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return; otherwise SIGPIPE would end the whole process, other
        // connections included.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_text(int fd, const std::string& text) { return send_all(fd, text.data(), text.size()); }

struct Request {
    std::string method;
    std::string path;
    // Repeated headers are kept, and names stay spelled as the client sent them.
    std::multimap<std::string, std::string> headers;
    // Scans linearly because the map orders names by exact case, while HTTP header names ignore
    // it: "range" and "Range" both match. With duplicates, the first in map order is returned.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            if (std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return value;
        }
        return std::nullopt;
    }
};

// Reads up to the blank line that ends the head and parses only that; body bytes that arrive along
// with it are ignored. Gives nullopt when the peer closes early, the read fails, the head grows
// too long or the request line lacks its two spaces.
std::optional<Request> read_request(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The size is checked before the append, so the head can pass 65536 by up to one buffer
        // before the next round refuses it.
        if (n <= 0 || head.size() > 65536) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return std::nullopt;
    request.method = first.substr(0, space1);
    request.path = first.substr(space1 + 1, space2 - space1 - 1);
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        line_end = head.find("\r\n", at);
        // An empty line, where the next CRLF sits right at the start, ends the headers.
        if (line_end == at || line_end == std::string::npos) break;
        const std::string line = head.substr(at, line_end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // For a value of spaces alone the search gives npos, and erase then clears the whole
            // string.
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace(line.substr(0, colon), value);
        }
        at = line_end + 2;
    }
    return request;
}

// "bytes=N-" or "bytes=N-M" against a file of `size` bytes: [first, last].
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& value, std::uint64_t size) {
    if (!value.starts_with("bytes=")) return std::nullopt;
    const std::string spec = value.substr(6);
    const std::size_t dash = spec.find('-');
    // A dash in first place is the suffix form, such as "bytes=-500", which is refused here and so
    // ends in a 416.
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    // stoull throws on text without leading digits and on overflow; both count as an unusable
    // range.
    try {
        const std::uint64_t first = std::stoull(spec.substr(0, dash));
        std::uint64_t last = size == 0 ? 0 : size - 1;
        // An end past the content is clamped: with size 10, "bytes=4-99" gives 4 to 9, and
        // "bytes=4-" gives the same.
        if (dash + 1 < spec.size()) last = std::min(last, static_cast<std::uint64_t>(std::stoull(spec.substr(dash + 1))));
        // With size 0 this refuses any range, since no first byte can lie below the size.
        if (first >= size || first > last) return std::nullopt;
        return std::make_pair(first, last);
    } catch (...) {
        return std::nullopt;
    }
}

// The bytes [at, at + size) of the served content: the file, then "x" padding.
bool read_piece(int file, std::uint64_t file_size, std::uint64_t at, char* out, std::uint64_t size) {
    std::uint64_t done = 0;
    // Reads only the part that lies on disk. With a 10-byte file, at 8 and size 5, two bytes come
    // from the file and the fill below supplies three "x".
    while (done < size && at + done < file_size) {
        const std::uint64_t want = std::min(size - done, file_size - (at + done));
        const ssize_t n = ::pread(file, out + done, want, static_cast<off_t>(at + done));
        // Zero here means the file has become shorter than when it was measured; padding must not
        // hide that, so the piece fails.
        if (n <= 0) return false;
        done += static_cast<std::uint64_t>(n);
    }
    std::fill(out + done, out + size, 'x');
    return true;
}

// Holds a stalled connection open until the client gives up (or ten minutes pass).
void wait_for_peer_close(int fd) {
    for (int i = 0; i < 6000; ++i) {
        // One poll waits at most 100 ms, so 6000 silent rounds make up the ten minutes.
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 100) > 0) {
            char byte;
            if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
        }
    }
}

// Paths "/hop{k}/…" count the hops taken; fewer than file_redirect_hops: a redirect
// to "{file_redirect_base}/hop{k+1}/…" with file_redirect_status (302), and with
// file_redirect_bogus a Content-Range and a Content-Length its short body belies.
std::optional<std::string> redirect_answer(const std::string& path, const Scenario& scenario) {
    // With 2 hops, "/a.bin" leads to "/hop1/a.bin", then to "/hop2/a.bin"; there taken is 2,
    // nullopt comes back and the caller goes on to serve the file.
    const std::int64_t hops = scenario.number("file_redirect_hops");
    if (hops <= 0) return std::nullopt;
    std::int64_t taken = 0;
    std::string rest = path;
    if (path.starts_with("/hop")) {
        const std::size_t slash = path.find('/', 1);
        try {
            // Without a second slash the count passed to substr is huge and gets clamped to the
            // end, so "/hop3" still reads as 3.
            taken = std::stoll(path.substr(4, slash - 4));
            rest = slash == std::string::npos ? "/" : path.substr(slash);
        } catch (...) {
            // A path such as "/hopper/x" has no number after the prefix. stoll throws before rest
            // is changed, so the whole path is kept and counts as no hops taken.
            taken = 0;
        }
    }
    if (taken >= hops) return std::nullopt;
    const std::int64_t code = scenario.number("file_redirect_status", 302);
    const std::string location = scenario.text("file_redirect_base") + "/hop" + std::to_string(taken + 1) + rest;
    const std::string body = "moved\n";
    std::string answer = "HTTP/1.1 " + std::to_string(code) + " Stand-in Redirect\r\nLocation: " + location + "\r\n";
    if (scenario.flag("file_redirect_bogus"))
        answer += "Content-Range: bytes 5-9/10\r\nContent-Length: 999999\r\n";
    else
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return answer + "Connection: close\r\n\r\n" + body;
}

// Leaves the socket open on all its returns; the thread that called it shuts it down and closes
// it.
void serve_connection(int fd, const FileOptions& options) {
    auto request = read_request(fd);
    if (!request) return;
    // Recorded before any switch is consulted, so requests answered with a fault show up too.
    record_request(request->method, request->path, {request->headers.begin(), request->headers.end()}, "");
    // One snapshot serves the whole answer; a scenario changed during a long body affects the next
    // request only.
    const Scenario scenario = Scenario::current();

    if (scenario.has("file_status")) {
        const std::string body = "stand-in: status scelto dallo scenario\n";
        send_text(fd, "HTTP/1.1 " + std::to_string(scenario.number("file_status")) + " Stand-in\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    if (auto redirect = redirect_answer(request->path, scenario)) {
        send_text(fd, *redirect);
        return;
    }
    // Served from disk in pieces: a model-sized file never sits in memory.
    const int file = ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        // The closer below doesn't exist yet, so a file that opened but couldn't be measured is
        // closed by hand.
        if (file >= 0) ::close(file);
        send_text(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Closes the file on the many early returns that follow.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file};
    const std::uint64_t file_size = static_cast<std::uint64_t>(info.st_size);
    // A negative setting counts as 0. A 100-byte file with 20 extra is served, measured and ranged
    // as 120 bytes.
    const std::uint64_t size =
        file_size + static_cast<std::uint64_t>(std::max<std::int64_t>(scenario.number("file_extra_bytes"), 0));

    std::uint64_t first = 0;
    // Guards the unsigned subtraction, which would wrap for empty content.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    std::string status = "200 OK";
    std::string headers;
    const auto range_header = request->header("Range");
    if (range_header && !scenario.flag("file_ignore_range")) {
        auto range = parse_range(*range_header, size);
        if (!range) {
            send_text(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        first = range->first;
        last = range->second;
        status = "206 Partial Content";
        if (scenario.flag("file_range_star")) {
            headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        } else {
            // Only the header is shifted; the body still starts at first. A negative shift works
            // through unsigned wrap-around: first 10 with -2 shows 8.
            const std::uint64_t shown = first + static_cast<std::uint64_t>(scenario.number("file_range_shift"));
            headers += "Content-Range: bytes " + std::to_string(shown) + "-" + std::to_string(last) + "/" +
                       std::to_string(size) + "\r\n";
        }
    }
    // first and last are both inclusive, so 4 to 9 is 6 bytes. Empty content needs its own case,
    // as 0 to 0 would count as one.
    const std::uint64_t length = size == 0 ? 0 : last - first + 1;
    if (!scenario.flag("file_no_length")) headers += "Content-Length: " + std::to_string(length) + "\r\n";
    headers += "Accept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!send_text(fd, "HTTP/1.1 " + status + "\r\n" + headers + "\r\n")) return;
    // HEAD gets the same status and headers as GET, range handling included, and stops before the
    // body.
    if (request->method == "HEAD") return;

    // The default is -1 because 0 has a meaning: cut or stall right after the headers.
    const std::int64_t cut = scenario.number("file_cut_after", -1);
    const std::int64_t stall = scenario.number("file_stall_after", -1);
    const std::int64_t altered = scenario.number("file_alter_byte", -1);
    const auto delay = std::chrono::milliseconds(scenario.number("file_chunk_delay_ms"));
    std::vector<char> buffer(kPiece);
    std::uint64_t sent = 0;
    for (std::uint64_t at = first; at < first + length;) {
        std::uint64_t piece = std::min<std::uint64_t>(kPiece, first + length - at);
        // Trims the piece so that sending stops exactly on the limit. With a cut of 100000 the
        // pieces are 65536 and 34464 bytes, and the next round returns. If both limits are equal,
        // the connection stalls.
        for (std::int64_t limit : {cut, stall}) {
            if (limit < 0) continue;
            if (sent >= static_cast<std::uint64_t>(limit)) {
                if (limit == stall) wait_for_peer_close(fd);
                return;
            }
            piece = std::min<std::uint64_t>(piece, static_cast<std::uint64_t>(limit) - sent);
        }
        // Compared with the position in the content, not the bytes sent: a range from 50 with a
        // cut at 80 delivers 30 bytes, and one from 80 on delivers none.
        const std::int64_t cut_at = scenario.number("file_cut_at", -1);
        if (cut_at >= 0) {
            if (at >= static_cast<std::uint64_t>(cut_at)) return;
            piece = std::min<std::uint64_t>(piece, static_cast<std::uint64_t>(cut_at) - at);
        }
        if (!read_piece(file, file_size, at, buffer.data(), piece)) return;
        // The offset is absolute, so the same byte is altered whichever range carries it, and
        // ranges that miss it arrive intact.
        if (altered >= 0 && static_cast<std::uint64_t>(altered) >= at && static_cast<std::uint64_t>(altered) < at + piece)
            buffer[static_cast<std::uint64_t>(altered) - at] ^= 0x5A;
        if (!send_all(fd, buffer.data(), piece)) return;
        at += piece;
        sent += piece;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    // Reached only when the body was sent in full; a cut or stall returns earlier.
    const std::string extra(static_cast<std::size_t>(std::max<std::int64_t>(scenario.number("file_body_extra"), 0)), 'x');
    send_all(fd, extra.data(), extra.size());
}

}  // namespace

// Returns only if the address can't be used; after that it accepts connections until the process
// ends.
int serve_file(const FileOptions& options) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // inet_pton takes a dotted IPv4 address and resolves no names, so "localhost" fails here.
    if (::inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "error: couldn't bind %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    // With port 0 the kernel picks a free port at bind time; reading the address back tells which.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    // Written after listen has succeeded, so a test that reads the port can connect at once.
    if (!options.port_file.empty()) std::ofstream(options.port_file) << port;
    std::fprintf(stderr, "serving %s on http://%s:%d\n", options.file.c_str(), options.host.c_str(), port);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The detached thread captures its own copies of the socket number and the options, so it
        // doesn't depend on this loop's variables.
        std::thread([fd, options] {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            serve_connection(fd, options);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }).detach();
    }
}

}  // namespace stand_in
