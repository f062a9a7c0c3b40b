// The engine's reader processes seen from the program: the frames that travel
// between them.
#include "extract/internal/pdf_wire.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace brivo {
namespace {

// One end of a fresh stream socket pair each.
struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        for (int end : ends)
            if (end >= 0) ::close(end);
    }
    void close_writer() {
        ::close(ends[0]);
        ends[0] = -1;
    }
};

TEST(PdfWire, PiecesArriveAsOnePayloadWithTheirDescriptor) {
    SocketPair pair;
    std::string large(5 << 20, '\0');
    for (std::size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>(k * 31 + k / 4096);
    const std::string_view pieces[] = {"ab", large, "", "xyz"};
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    bool sent = false;
    // Larger than the socket holds: the sender goes on as the receiver reads.
    std::thread sender([&] { sent = pdf_wire::send_frame(pair.ends[0], 77, pieces, pipe_ends[0]); });
    pdf_wire::Frame frame;
    const auto got = pdf_wire::receive_frame(pair.ends[1], frame);
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(got, pdf_wire::Received::Frame);
    EXPECT_EQ(frame.tag, 77u);
    EXPECT_TRUE(frame.payload == "ab" + large + "xyz") << frame.payload.size();
    EXPECT_GE(frame.fd, 0);
    if (frame.fd >= 0) ::close(frame.fd);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

std::uint64_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(PdfWire, AnAnnouncedSizeCostsNothingUntilItsBytesArrive) {
    SocketPair pair;
    // A reply that announces 400 MiB and brings 16 bytes.
    const std::uint32_t tag = pdf_wire::kResult;
    const std::uint64_t announced = 400ull << 20;
    std::string bytes(12, '\0');
    std::memcpy(bytes.data(), &tag, 4);
    std::memcpy(bytes.data() + 4, &announced, 8);
    bytes += std::string(16, 'x');
    ASSERT_EQ(::write(pair.ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pair.close_writer();
    const std::uint64_t before = resident_bytes();
    std::uint64_t most = before;
    pdf_wire::Frame frame;
    const auto got = pdf_wire::receive_frame(pair.ends[1], frame, [&](int) {
        most = std::max(most, resident_bytes());
        return true;
    });
    EXPECT_EQ(got, pdf_wire::Received::Broken);
    EXPECT_LT(most - before, 64ull << 20) << "resident grew by " << ((most - before) >> 20) << " MiB";
}

}  // namespace
}  // namespace brivo
