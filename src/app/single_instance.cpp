/*
 * Keeps one running copy per folder and passes later launches to it. claim_single_instance tries
 * the lock: the winner listens on a socket beside it and answers from SingleInstance's thread,
 * while a loser connects, sends one line and waits for the acknowledgement. Each end compares the
 * other's user id with its own before going on. The lock has to be held before the socket path is
 * touched, since listen_at removes whatever file is there.
 */
#include "app/single_instance.h"

#include "app/instance_lock.h"
#include "app/user_temp_dir.h"

#include "common/log.h"

#include <fmt/core.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

std::unexpected<IoError> errno_failure() { return std::unexpected(IoError::from_errno(errno)); }

IoResult<void> make_private_folder(const fs::path& folder, uid_t uid) {
    // An existing entry is accepted here and then examined. lstat does not follow links, so a
    // symbolic link to a folder fails the S_ISDIR test.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_failure();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return errno_failure();
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid) {
        return std::unexpected(IoError::other(fmt::format("{} non è una cartella di questo utente", folder.string())));
    }
    // Drops access for group and others: 0755 & 0077 is 0055, so the mode becomes 0700, while 0700
    // gives 0 and is left alone.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno_failure();
    return {};
}

IoResult<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, the longest path
    // accepted is 107.
    if (path.native().size() >= sizeof(address.sun_path)) {
        return std::unexpected(IoError::other(fmt::format("percorso del socket troppo lungo: {}", path.string())));
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials; they are not part of what the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// Reads until a line feed, `limit` bytes or the deadline of `timeout_ms`.
std::string read_line(int fd, std::size_t limit, int timeout_ms) {
    std::string line;
    char byte = 0;
    // Reads one byte at a time so that nothing after the line feed is consumed. On a timeout,
    // error or closed connection it returns what has arrived, which the callers then compare with
    // the full line they expect.
    while (line.size() < limit && (line.empty() || line.back() != '\n')) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeout_ms) <= 0) break;
        if (::recv(fd, &byte, 1, 0) != 1) break;
        line += byte;
    }
    return line;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE, which by default
        // ends the process. send may take only part of the data, hence the loop.
        const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

IoResult<int> listen_at(const fs::path& path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    ::unlink(path.c_str());  // left by a copy that ended; only the lock holder gets here
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_failure();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 8) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(IoError::from_errno(error));
    }
    return fd;
}

// One attempt to hand over; ECONNREFUSED and ENOENT mean "not listening yet".
IoResult<void> hand_over_once(const sockaddr_un& address, uid_t uid, int timeout_ms) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_failure();
    // The lambda lets each early return pass through the single close below, with errno already
    // captured in the result.
    auto result = [&]() -> IoResult<void> {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return errno_failure();
        // An unknown peer is refused as well, because an empty optional differs from any uid.
        if (peer_uid(fd) != uid) return std::unexpected(IoError::other("la copia in esecuzione è di un altro utente"));
        if (!send_all(fd, HAND_OVER_LINE)) return errno_failure();
        if (read_line(fd, HAND_OVER_ACK.size(), timeout_ms) != HAND_OVER_ACK) {
            return std::unexpected(IoError::other("nessuna risposta dalla copia in esecuzione"));
        }
        return {};
    }();
    ::close(fd);
    return result;
}

InstanceClaim hand_over(const fs::path& socket_path, uid_t uid, Duration wait) {
    InstanceClaim claim;
    // Set even when delivery fails: it marks a launch that did not get the lock, and not_delivered
    // carries the reason for a failure.
    claim.handed_over = true;
    auto address = socket_address(socket_path);
    if (!address) {
        claim.not_delivered = address.error().text();
        return claim;
    }
    const auto deadline = Clock::now() + wait;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1 ms, since a negative timeout would make poll wait without end: 20 ms past the
        // deadline, left is -20 and 1 is passed.
        auto delivered = hand_over_once(*address, uid, static_cast<int>(std::max<long long>(left, 1)));
        if (delivered) return claim;
        const int code = delivered.error().code;
        // The other copy takes the lock before it listens, so for a moment the socket file may be
        // absent or have no listener. Only these two codes are retried, every 50 ms until the
        // deadline; the first attempt is made even with a wait of zero.
        const bool starting = code == ECONNREFUSED || code == ENOENT;
        if (!starting || Clock::now() >= deadline) {
            claim.not_delivered = delivered.error().text();
            return claim;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

SingleInstance::SingleInstance(int lock_fd, int listen_fd, uid_t uid, HandOverHandler on_hand_over)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)),
      uid_(uid),
      on_hand_over_(std::move(on_hand_over)) {
    // Started in the body, once the descriptors and the handler that serve uses are set.
    thread_ = spawn_named("brivo-istanza", [this](std::stop_token stop) { serve(stop); });
}

SingleInstance::~SingleInstance() {
    // The order matters: the stop request comes before the wake-up, so the loop sees it on waking;
    // the join comes before the closes, so the thread never polls a closed descriptor; the lock
    // goes last, so no other copy can claim the folder while this one still listens.
    thread_.request_stop();
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    ::close(lock_fd_);
}

void SingleInstance::serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd waiting[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // With the eventfd, poll sleeps until a client or the destructor wakes it. If the eventfd
        // could not be made, it wakes every 500 ms to look at the stop token.
        if (::poll(waiting, wake_fd_ >= 0 ? 2 : 1, wake_fd_ >= 0 ? -1 : 500) < 0) {
            if (errno == EINTR) continue;
            log_warn(kLog, "istanza unica: attesa interrotta: {}", IoError::from_errno(errno).text());
            return;
        }
        if ((waiting[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

void SingleInstance::answer(int client) const {
    const auto uid = peer_uid(client);
    if (uid != uid_) {
        log_warn(kLog, "seconda apertura rifiutata: viene da un altro utente ({})",
                 uid ? fmt::format("{}", *uid) : std::string("ignoto"));
        return;
    }
    // Clients are answered one at a time, so one that sends nothing holds up the next for 2000 ms.
    if (read_line(client, HAND_OVER_LINE.size(), 2000) != HAND_OVER_LINE) {
        log_warn(kLog, "seconda apertura rifiutata: messaggio non riconosciuto");
        return;
    }
    log_info(kLog, "seconda apertura: passata alla copia già aperta");
    // The handler first: a launch that got its answer was handed over in full.
    if (on_hand_over_) on_hand_over_();
    // The result is not checked: the handler has already run, and a launch that misses the answer
    // reports the failure itself.
    send_all(client, HAND_OVER_ACK);
}

IoResult<InstanceClaim> claim_single_instance(const fs::path& folder, uid_t uid, HandOverHandler on_hand_over,
                                              Duration wait) {
    if (auto made = make_private_folder(folder, uid); !made) return std::unexpected(made.error());
    auto lock = lock_instance_file(folder / kLockName);
    if (!lock) return std::unexpected(lock.error());
    const fs::path socket_path = folder / kSocketName;
    // A negative descriptor means that another copy holds the lock, which is a normal outcome and
    // not an error.
    if (*lock < 0) return hand_over(socket_path, uid, wait);
    auto listening = listen_at(socket_path);
    if (!listening) {
        ::close(*lock);
        return std::unexpected(listening.error());
    }
    InstanceClaim claim;
    // SingleInstance takes over both descriptors and closes them in its destructor, so the lock
    // lasts as long as claim.first is kept.
    claim.first = std::make_unique<SingleInstance>(*lock, *listening, uid, std::move(on_hand_over));
    return claim;
}

IoResult<fs::path> single_instance_folder() {
    const TempDirSources sources = process_temp_dir_sources();
    // Two launches find each other only if they arrive at the same folder. The "brivo" folder need
    // not exist yet: claim_single_instance makes the folder it is given.
    if (sources.runtime_dir && is_private_folder(*sources.runtime_dir, sources.uid)) {
        return *sources.runtime_dir / "brivo";
    }
    auto temp = user_temp_dir(sources);
    if (!temp) return std::unexpected(temp.error());
    return *temp / "brivo";
}

}  // namespace brivo::app
