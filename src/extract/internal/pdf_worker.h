// One reader process of the PDF engine (brivo-pdf-worker), seen from the
// program: started, called within a time and a memory limit, stopped. Readers
// that ended their session well wait as spares for the next one.
#pragma once

#include "extract/internal/pdf_wire.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::extract {

// Why no reader started. Only a reader or engine file that is missing or
// broken is for the user to mend (reinstall); anything else (no process,
// descriptor or memory to spare, a start slower than its limit, a reader
// killed while it started) is temporary: a later try may well succeed.
struct PdfStartError {
    std::string message;  // for the log
    bool temporary = false;
};

class PdfWorker {
public:
    // Starts a reader for the engine in `folder` and waits (at most 30 s) for it
    // to load the library.
    static std::expected<std::unique_ptr<PdfWorker>, PdfStartError> start(const std::filesystem::path& folder);
    PdfWorker(const PdfWorker&) = delete;
    PdfWorker& operator=(const PdfWorker&) = delete;
    ~PdfWorker();  // stops the process if it still runs

    // Why a call got no answer. Gone: the process had ended by itself (its
    // idle end) or was killed from outside (the memory killer, say), nothing
    // the request did; Ended: it ended any other way (a crash, a sanitizer's
    // report).
    struct Stopped {
        enum class Kind { Time, Memory, Gone, Ended, Refused };
        Kind kind = Kind::Ended;
        std::string message;  // for the log: the limit passed, or how the process ended
    };
    // Sends one request (its payload in pieces, sent as they lie) and waits for
    // its Result payload until `deadline`, while the process stays within
    // `memory` bytes above its size at start. Block frames before the result go
    // to `on_block`; its false stops the process (Refused). The time `on_block`
    // takes is the destination's, not the reader's: the deadline moves by it.
    // Any Stopped leaves the process stopped.
    std::expected<std::string, Stopped> call(extract::pdf_wire::Op op, std::span<const std::string_view> payload, int fd,
                                             std::chrono::steady_clock::time_point deadline, std::uint64_t memory,
                                             const std::function<bool(std::string_view)>& on_block = {});
    std::expected<std::string, Stopped> call(extract::pdf_wire::Op op, std::string_view payload, int fd,
                                             std::chrono::steady_clock::time_point deadline, std::uint64_t memory) {
        return call(op, std::span<const std::string_view>(&payload, 1), fd, deadline, memory);
    }

    bool running() const { return pid_ > 0; }
    const std::filesystem::path& folder() const { return folder_; }
    // Resident bytes now, and when the process was ready.
    std::uint64_t resident_bytes() const;
    std::uint64_t resident_at_start() const { return baseline_; }
    std::chrono::steady_clock::time_point idle_since;

private:
    PdfWorker(std::filesystem::path folder, pid_t pid, int socket);
    void stop();      // closes our end, reaps the process (killed if it lingers)
    void kill_now();  // SIGKILL, then stop
    std::string ending();  // how the stopped process ended
    Stopped::Kind ending_kind() const;  // Gone or Ended, once stopped

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::uint64_t baseline_ = 0;
    int exit_status_ = 0;
    bool reaped_ = false;
};

// A reader for the engine in `folder`: a spare one when there is, else a new one.
std::expected<std::unique_ptr<PdfWorker>, PdfStartError> take_pdf_worker(const std::filesystem::path& folder);
// Back among the spares after a finished session (its documents already
// closed); stopped instead when it is not running, grew, or spares abound.
// Spares are stopped, and reaped, once they have waited their time, before
// their own idle end: none is left behind as a finished child.
void give_back_pdf_worker(std::unique_ptr<PdfWorker> worker);

}  // namespace brivo::extract
