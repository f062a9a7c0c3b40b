// Starting, calling and stopping the engine's reader processes, and the spares.
#include "extract/internal/pdf_worker.h"

#include "common/runtime.h"
#include "common/spawn_signals.h"
#include "extract/internal/pdf_limits.h"
#include "extract/pdf_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace brivo::extract {

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = pdf_wire;

constexpr int kChildSocket = 3;
// How often the size of a busy reader is looked at.
constexpr int kWatchMilliseconds = 10;
// Spares: at most this many, each for at most pdf_limits::spare_life (the
// reader itself ends after a minute without a call; it is never taken, nor
// left waiting, that close to it).
constexpr std::size_t kMaxSpares = 2;
// A reader that kept this much more than it had at start is not kept.
constexpr std::uint64_t kSpareGrowth = 64ull << 20;

std::uint64_t resident_of(pid_t pid) {
    const std::string path = fmt::format("/proc/{}/statm", pid);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Whether a failure to start the reader's process is the machine's state of
// the moment (no process or memory to spare), not the reader's file: missing,
// not a program, not allowed to run.
bool temporary_spawn_failure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ENOEXEC:
        case ELOOP:
        case ENAMETOOLONG:
        case EISDIR:
        case ELIBBAD:
            return false;
        default:
            return true;
    }
}

}  // namespace

PdfWorker::PdfWorker(std::filesystem::path folder, pid_t pid, int socket)
    : folder_(std::move(folder)), pid_(pid), socket_(socket) {}

PdfWorker::~PdfWorker() { stop(); }

std::expected<std::unique_ptr<PdfWorker>, PdfStartError> PdfWorker::start(const std::filesystem::path& folder) {
    const std::filesystem::path program = folder / kPdfWorkerFileName;
    const std::filesystem::path library = folder / kPdfEngineFileName;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(PdfStartError{fmt::format("socket: {}", std::strerror(errno)), true});
    }
    // Above the descriptor the child's end becomes, so the dup2 below always
    // makes a new descriptor (without close-on-exec).
    const int child_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChildSocket + 1);
    ::close(ends[1]);
    if (child_end < 0) {
        const int error = errno;
        ::close(ends[0]);
        return std::unexpected(PdfStartError{fmt::format("socket: {}", std::strerror(error)), true});
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kChildSocket);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    reset_child_signals(attributes);
    std::string program_text = program.string();
    std::string library_text = library.string();
    char* argv[] = {program_text.data(), library_text.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_end);
    if (failed != 0) {
        ::close(ends[0]);
        return std::unexpected(
            PdfStartError{fmt::format("{}: {}", program_text, std::strerror(failed)), temporary_spawn_failure(failed)});
    }
    std::unique_ptr<PdfWorker> worker(new PdfWorker(folder, pid, ends[0]));
    const auto start_time = extract::pdf_limits::start_time();
    const Clock::time_point deadline = Clock::now() + start_time;
    wire::Frame hello;
    const wire::Received got = wire::receive_frame(ends[0], hello, [&](int fd) {
        pollfd p{fd, POLLIN, 0};
        while (Clock::now() < deadline) {
            if (::poll(&p, 1, 100) > 0) return true;
        }
        return false;
    });
    if (got == wire::Received::Stopped) {
        worker->kill_now();
        return std::unexpected(PdfStartError{
            fmt::format("{}: il lettore non si è avviato entro {} s", program_text,
                        std::chrono::ceil<std::chrono::seconds>(start_time).count()),
            true});
    }
    if (got != wire::Received::Frame || hello.tag != wire::kHello) {
        worker->stop();
        // A reader that exits, or crashes, before it says hello is broken; one
        // killed from outside (the memory killer, say) is not.
        const bool killed = worker->reaped_ && WIFSIGNALED(worker->exit_status_) &&
                            WTERMSIG(worker->exit_status_) == SIGKILL;
        return std::unexpected(PdfStartError{fmt::format("{}: {}", program_text, worker->ending()), killed});
    }
    wire::Reader reader(hello.payload);
    const int status = reader.i32();
    const std::string why(reader.bytes());
    if (!reader.ok() || status != 0) {
        return std::unexpected(PdfStartError{reader.ok() ? why : "risposta non valida del lettore", false});
    }
    worker->baseline_ = worker->resident_bytes();
    return worker;
}

std::uint64_t PdfWorker::resident_bytes() const { return pid_ > 0 ? resident_of(pid_) : 0; }

void PdfWorker::stop() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ <= 0) return;
    // A reader that closed its end is on its way out: let it finish, to learn how.
    int status = 0;
    pid_t done = 0;
    for (int tries = 0; tries < 20 && done == 0; ++tries) {
        done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : 10));
        if (done < 0 && errno == EINTR) done = 0;
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    if (done == pid_) {
        exit_status_ = status;
        reaped_ = true;
    }
    pid_ = -1;
}

std::string PdfWorker::ending() {
    if (!reaped_) return "il lettore non risponde";
    if (WIFSIGNALED(exit_status_)) {
        const int signal = WTERMSIG(exit_status_);
        return fmt::format("il lettore è terminato con il segnale {} ({})", signal, ::strsignal(signal));
    }
    return fmt::format("il lettore è uscito con il codice {}", WEXITSTATUS(exit_status_));
}

PdfWorker::Stopped::Kind PdfWorker::ending_kind() const {
    if (!reaped_) return Stopped::Kind::Ended;
    if (WIFEXITED(exit_status_)) return WEXITSTATUS(exit_status_) == 0 ? Stopped::Kind::Gone : Stopped::Kind::Ended;
    switch (WTERMSIG(exit_status_)) {
        case SIGKILL:
        case SIGTERM:
        case SIGINT:
        case SIGHUP:
            return Stopped::Kind::Gone;
        default:
            return Stopped::Kind::Ended;
    }
}

std::expected<std::string, PdfWorker::Stopped> PdfWorker::call(wire::Op op, std::span<const std::string_view> payload,
                                                               int fd, Clock::time_point deadline, std::uint64_t memory,
                                                               const std::function<bool(std::string_view)>& on_block) {
    using Kind = Stopped::Kind;
    auto stopped = [&](Kind kind, std::string message) {
        kill_now();
        return std::unexpected(Stopped{kind, std::move(message)});
    };
    if (pid_ <= 0) return std::unexpected(Stopped{Kind::Ended, "il lettore non c'è più"});
    // The reader's own alarm, a little past ours: it never outlives a lost program.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    wire::Writer head;
    head.u32(static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 86400)));
    std::vector<std::string_view> pieces{head.data()};
    pieces.insert(pieces.end(), payload.begin(), payload.end());
    if (!wire::send_frame(socket_, static_cast<std::uint32_t>(op), pieces, fd)) {
        stop();
        return std::unexpected(Stopped{ending_kind(), ending()});
    }
    std::optional<Stopped> limit;
    auto wait = [&](int socket) {
        pollfd p{socket, POLLIN, 0};
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                limit = Stopped{Kind::Time, {}};
                return false;
            }
            const auto slice = std::min<long long>(
                kWatchMilliseconds, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
            if (::poll(&p, 1, static_cast<int>(slice)) > 0) return true;
            const std::uint64_t resident = resident_bytes();
            if (resident > baseline_ + memory) {
                limit = Stopped{Kind::Memory, fmt::format("{} MiB in uso", resident >> 20)};
                return false;
            }
        }
    };
    for (;;) {
        wire::Frame frame;
        const wire::Received got = wire::receive_frame(socket_, frame, wait);
        if (frame.fd >= 0) ::close(frame.fd);
        if (got == wire::Received::Stopped) return stopped(limit->kind, limit->message);
        if (got != wire::Received::Frame) {
            stop();
            return std::unexpected(Stopped{ending_kind(), ending()});
        }
        if (frame.tag == wire::kBlock) {
            const Clock::time_point handed = Clock::now();
            if (on_block && !on_block(frame.payload)) return stopped(Kind::Refused, "scrittura rifiutata");
            // A slow destination (a USB stick, a network share) is no sign of a
            // stuck reader: its time does not count against the limit.
            deadline += Clock::now() - handed;
            continue;
        }
        if (frame.tag != wire::kResult) return stopped(Kind::Ended, "risposta non valida del lettore");
        return std::move(frame.payload);
    }
}

void PdfWorker::kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    stop();
}

namespace {

struct Spares {
    std::mutex lock;
    // The retiring job sleeps on it until the first spare is due; never
    // notified, since a spare given back later is due later.
    std::condition_variable until_due;
    std::vector<std::unique_ptr<PdfWorker>> idle;
    bool retiring = false;  // a job waits to stop the spares that outlive their time
};

Spares& spares() {
    static Spares* all = new Spares;  // never destroyed: readers end with the program's socket
    return *all;
}

// The spares that have waited their time, taken out under the lock.
std::vector<std::unique_ptr<PdfWorker>> take_stale(Spares& s, Clock::time_point now) {
    std::vector<std::unique_ptr<PdfWorker>> stale;
    for (auto& worker : s.idle) {
        if (now - worker->idle_since >= extract::pdf_limits::spare_life()) stale.push_back(std::move(worker));
    }
    std::erase(s.idle, nullptr);
    return stale;
}

// Runs on the worker pool while there are spares: stops each once it has
// waited its time, before the reader's own idle end, so that no reader is left
// a finished child nobody waited for.
void retire_spares() {
    Spares& s = spares();
    std::unique_lock guard(s.lock);
    while (!s.idle.empty()) {
        Clock::time_point first_due = Clock::time_point::max();
        for (const auto& worker : s.idle) first_due = std::min(first_due, worker->idle_since + extract::pdf_limits::spare_life());
        if (Clock::now() < first_due) {
            s.until_due.wait_until(guard, first_due);
            continue;
        }
        std::vector<std::unique_ptr<PdfWorker>> stale = take_stale(s, Clock::now());
        guard.unlock();
        stale.clear();  // stopped and reaped outside the lock
        guard.lock();
    }
    s.retiring = false;
}

}  // namespace

std::expected<std::unique_ptr<PdfWorker>, PdfStartError> take_pdf_worker(const std::filesystem::path& folder) {
    std::vector<std::unique_ptr<PdfWorker>> stale;
    std::unique_ptr<PdfWorker> found;
    {
        Spares& s = spares();
        std::lock_guard guard(s.lock);
        stale = take_stale(s, Clock::now());
        for (auto& worker : s.idle) {
            if (worker->folder() == folder) {
                found = std::move(worker);
                break;
            }
        }
        std::erase(s.idle, nullptr);
    }
    stale.clear();  // stopped outside the lock
    if (found) return found;
    return PdfWorker::start(folder);
}

void give_back_pdf_worker(std::unique_ptr<PdfWorker> worker) {
    if (!worker || !worker->running() || worker->resident_bytes() > worker->resident_at_start() + kSpareGrowth) {
        return;
    }
    std::unique_ptr<PdfWorker> oldest;
    bool start_retiring = false;
    {
        Spares& s = spares();
        std::lock_guard guard(s.lock);
        worker->idle_since = Clock::now();
        s.idle.push_back(std::move(worker));
        if (s.idle.size() > kMaxSpares) {
            oldest = std::move(s.idle.front());
            s.idle.erase(s.idle.begin());
        }
        start_retiring = !std::exchange(s.retiring, true);
    }
    if (start_retiring) spawn(retire_spares);
}

}  // namespace brivo::extract
