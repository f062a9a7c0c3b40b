// The engine's reader processes seen from the program: spares that end in
// time and are waited for, readers killed from outside, readers that cannot
// start, saves to a slow destination, and the frames that travel between them.
#include "extract/extract.h"
#include "extract/internal/pdf_wire.h"
#include "extract/pdf_engine.h"

#include "engine_folder.h"
#include "fixtures/pdf_fixtures.h"
#include "pdf_readers.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace brivo::extract {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

const PdfEngine& engine() {
    auto bound = bind_pdfium(testing::engine_folder());
    EXPECT_TRUE(bound.has_value()) << display_extract_error(bound.error());
    return **bound;
}

fs::path hello_pdf(const TempDir& dir) { return dir.write("ciao.pdf", fixtures::text_pdf({{595, 842, {"ciao"}}})); }

std::string extract_outcome(const std::expected<ExtractedText, ExtractError>& read) {
    return read ? "text: " + read->text : "error: " + display_extract_error(read.error());
}

using testing::holds;
using testing::in_a_process_of_its_own;

bool spares_stopped_in_time() {
    // A minute of idle time scaled to 3 s: spares are kept 2.25 s.
    ::setenv("BRIVO_TEST_PDF_IDLE_MS", "3000", 1);
    TempDir dir;
    auto read = extract_text(hello_pdf(dir), 100, 2, testing::engine_folder());
    bool ok = holds(read && read->text == "ciao", extract_outcome(read));
    const auto readers = testing::pdf_reader_children();
    ok = holds(readers.size() == 1 && readers[0].state != 'Z', "one spare reader, running") && ok;
    // 70 s after the last call, scaled.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const auto left = testing::child_processes();
    std::string names;
    for (const auto& child : left) names += child.name + " (" + child.state + ") ";
    ok = holds(left.empty(), "children left: " + names) && ok;
    return ok;
}

TEST(PdfReaders, SparesAreStoppedBeforeTheirOwnIdleEndAndLeaveNoFinishedChild) {
    in_a_process_of_its_own(spares_stopped_in_time);
}

TEST(PdfReaders, AReaderKilledFromOutsideIsReplacedAtTheSessionsFirstCall) {
    TempDir dir;
    const fs::path pdf = hello_pdf(dir);
    // A spare killed while it waits is handed out dead: its first call is made again.
    auto first = extract_text(pdf, 100, 2, testing::engine_folder());
    ASSERT_TRUE(first.has_value()) << extract_outcome(first);
    ASSERT_GE(testing::kill_pdf_readers(), 1u);
    auto again = extract_text(pdf, 100, 2, testing::engine_folder());
    ASSERT_TRUE(again.has_value()) << extract_outcome(again);
    EXPECT_EQ(again->text, "ciao");

    // The same when the reader dies after the session took it.
    auto session = engine().session();
    ASSERT_TRUE(session.has_value()) << session.error().message;
    ASSERT_GE(testing::kill_pdf_readers(), 1u);
    const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
    auto doc = engine().open(*session, fd);
    ::close(fd);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(engine().page_text(*doc, 0).value_or("?"), "ciao");

    // Past the first call the documents died with the reader: the session ends.
    ASSERT_GE(testing::kill_pdf_readers(), 1u);
    auto text = engine().page_text(*doc, 0);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().code, kPdfErrStopped);

    // A reader that fails as a document would make it fail (a crash) is not
    // asked again, even at the first call: the document is damaged.
    auto crashing = engine().new_reader_session();
    ASSERT_TRUE(crashing.has_value()) << crashing.error().message;
    ASSERT_GE(testing::kill_pdf_readers(SIGSEGV), 1u);
    const int again_fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
    auto crashed = engine().open(*crashing, again_fd);
    ::close(again_fd);
    ASSERT_FALSE(crashed.has_value());
    EXPECT_EQ(crashed.error().code, kPdfErrStopped) << crashed.error().message;
}

bool a_reader_that_cannot_start() {
    TempDir dir;
    const fs::path pdf = hello_pdf(dir);
    const auto unavailable_now = [](const std::expected<ExtractedText, ExtractError>& read) {
        return !read && read.error().kind == ExtractError::Kind::PdfUnavailableNow;
    };
    // No time to start in: the first reader, the one the binding waits for.
    ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
    auto unbound = extract_text(pdf, 100, 2, testing::engine_folder());
    bool ok = holds(unavailable_now(unbound), "unbound: " + extract_outcome(unbound));
    ok = holds(!unbound || display_extract_error(unbound.error())
                               .starts_with("errore pdfium: impossibile caricare pdfium da "),
               "the binding's log text") &&
         ok;
    // Once there is time, the same folder binds.
    ::unsetenv("BRIVO_TEST_PDF_START_MS");
    auto bound = extract_text(pdf, 100, 2, testing::engine_folder());
    ok = holds(bound && bound->text == "ciao", "bound: " + extract_outcome(bound)) && ok;
    // A spare killed while it waited, and no new reader in time to replace it.
    ok = holds(testing::kill_pdf_readers() >= 1, "a spare to kill") && ok;
    ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
    auto later = extract_text(pdf, 100, 2, testing::engine_folder());
    ok = holds(unavailable_now(later), "later: " + extract_outcome(later)) && ok;
    return ok;
}

TEST(PdfReaders, AReaderThatCannotStartIsATemporaryFailure) {
    in_a_process_of_its_own(a_reader_that_cannot_start);
}

bool a_slow_destination() {
    // The reader's own alarm at the program's limit, not 5 s past it.
    ::setenv("BRIVO_TEST_PDF_ALARM_MARGIN_S", "0", 1);
    const PdfEngine& pdf = engine();
    auto session = pdf.session(PdfLimits{.call_time = std::chrono::seconds(2)});
    bool ok = holds(session.has_value(), "a session");
    auto made = pdf.new_document(*session);
    ok = holds(made.has_value(), "a new document") && ok;
    // Noise does not compress: the saved file is larger than what the
    // socket holds, so the reader waits for the program while it stalls.
    constexpr std::uint32_t kSide = 800;
    std::vector<std::uint8_t> noise(std::size_t{kSide} * kSide * 4);
    std::mt19937 random(7);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    auto added = pdf.add_bgra_page(*made, noise, kSide, kSide, 595, 842, {595, 0, 0, 842, 0, 0});
    ok = holds(added.has_value(), "the page") && ok;
    // A destination that stalls 3 s on the first block: longer than the
    // call's limit and than the reader's alarm.
    std::string file;
    int blocks = 0;
    const auto start = Clock::now();
    auto saved = pdf.save(*made, 17, [&](const void* data, std::size_t size) {
        if (blocks++ == 0) std::this_thread::sleep_for(std::chrono::seconds(3));
        file.append(static_cast<const char*>(data), size);
        return true;
    });
    ok = holds(saved.has_value(), "saved: " + (saved ? std::string() : saved.error().message)) && ok;
    ok = holds(Clock::now() - start > std::chrono::seconds(3), "the save outlived the limit") && ok;
    ok = holds(file.size() > std::size_t{kSide} * kSide * 3 && file.starts_with("%PDF-1.7") &&
                   file.ends_with("%%EOF\n"),
               "a whole file of " + std::to_string(file.size()) + " bytes") &&
         ok;
    return ok;
}

TEST(PdfReaders, TimeSpentWaitingOnTheDestinationDoesNotCount) {
    in_a_process_of_its_own(a_slow_destination);
}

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
    std::thread sender([&] { sent = extract::pdf_wire::send_frame(pair.ends[0], 77, pieces, pipe_ends[0]); });
    extract::pdf_wire::Frame frame;
    const auto got = extract::pdf_wire::receive_frame(pair.ends[1], frame);
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(got, extract::pdf_wire::Received::Frame);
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
    const std::uint32_t tag = extract::pdf_wire::kResult;
    const std::uint64_t announced = 400ull << 20;
    std::string bytes(12, '\0');
    std::memcpy(bytes.data(), &tag, 4);
    std::memcpy(bytes.data() + 4, &announced, 8);
    bytes += std::string(16, 'x');
    ASSERT_EQ(::write(pair.ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pair.close_writer();
    const std::uint64_t before = resident_bytes();
    std::uint64_t most = before;
    extract::pdf_wire::Frame frame;
    const auto got = extract::pdf_wire::receive_frame(pair.ends[1], frame, [&](int) {
        most = std::max(most, resident_bytes());
        return true;
    });
    EXPECT_EQ(got, extract::pdf_wire::Received::Broken);
    EXPECT_LT(most - before, 64ull << 20) << "resident grew by " << ((most - before) >> 20) << " MiB";
}

}  // namespace
}  // namespace brivo::extract
