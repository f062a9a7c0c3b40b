/*
 * Checks how launches that share one data folder sort themselves out: the first to claim it keeps
 * it and listens on a Unix socket, while later ones pass their request on and report a handover.
 * Most tests call claim_single_instance and count callback runs, and two also speak to the socket
 * by hand through exchange. A claim lasts as long as the object it returns, so a test must keep
 * that object alive while it expects the folder to be taken.
 */
#include "app/single_instance.h"

#include "app/instance_lock.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brivo::testing::TempDir;

// The socket is already listening on return, so a client can connect before anything accepts. The
// address starts zeroed and the copy leaves its last byte alone, so the path stays terminated; a
// path that does not fit is cut. The descriptor belongs to the caller.
int listening_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

// Sends `message` and answers what came back before the server closed.
std::string exchange(const fs::path& path, std::string_view message) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[64];
    // A server that neither answers nor closes would block recv for good. After five seconds recv
    // returns -1, the loop ends and the caller gets what has arrived so far.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst) {
    TempDir temp;
    // Atomic because the callback runs while this thread is still inside a later claim.
    std::atomic<int> handed{0};
    std::atomic<int> noted{0};
    ScopedLogCapture capture([&](LogLevel level, std::string_view target, std::string_view message) {
        if (level == LogLevel::Info && target == "brivo_lib" &&
            message == "seconda apertura: passata alla copia già aperta")
            ++noted;
    });
    auto first = claim_single_instance(temp / "brivo", ::getuid(), [&] { ++handed; });
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(first->first);
    EXPECT_FALSE(first->handed_over);
    // The claim makes the folder itself, open to its owner alone.
    EXPECT_EQ(fs::status(temp / "brivo").permissions(), fs::perms::owner_all);

    for (int launch = 1; launch <= 2; ++launch) {
        // Only the callback given to the running copy may run, so this one fails the test if it is
        // called.
        auto later = claim_single_instance(temp / "brivo", ::getuid(), [] { FAIL() << "not the running copy"; });
        ASSERT_TRUE(later) << later.error().text();
        EXPECT_TRUE(later->handed_over);
        EXPECT_EQ(later->first, nullptr);
        EXPECT_EQ(later->not_delivered, std::nullopt);
    }
    // Read without waiting: by the time a later claim returns, the running copy must already have
    // run its callback.
    EXPECT_EQ(handed.load(), 2);
    EXPECT_EQ(noted.load(), 2);
}

TEST(SingleInstance, TheFolderIsFreeAgainWhenTheFirstEnds) {
    TempDir temp;
    {
        auto first = claim_single_instance(temp / "brivo", ::getuid(), {});
        ASSERT_TRUE(first && first->first);
    }
    // The first claim went out of scope just above, and its destruction has to free both the lock
    // and the socket for this one.
    auto next = claim_single_instance(temp / "brivo", ::getuid(), {});
    ASSERT_TRUE(next);
    EXPECT_NE(next->first, nullptr);
}

TEST(SingleInstance, ACopyThatNeverAnswersStillEndsTheLaunch) {
    TempDir temp;
    fs::create_directory(temp / "brivo");
    fs::permissions(temp / "brivo", fs::perms::owner_all);
    // Takes the lock with no socket behind it, like a copy that hangs. It is held by this same
    // process, so the lock has to conflict between two openings of the file, not just between
    // processes.
    auto held = lock_instance_file(temp / "brivo" / "instance.lock");
    ASSERT_TRUE(held && *held >= 0);
    // The last argument shortens the wait for an answer. The launch still counts as handed over,
    // so it ends, but not_delivered carries the reason the message did not arrive.
    auto later = claim_single_instance(temp / "brivo", ::getuid(), {}, 300ms);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->handed_over);
    EXPECT_NE(later->not_delivered, std::nullopt);
    ::close(*held);
}

TEST(SingleInstance, OnlyTheFixedLineIsAccepted) {
    TempDir temp;
    std::atomic<int> handed{0};
    auto first = claim_single_instance(temp / "brivo", ::getuid(), [&] { ++handed; });
    ASSERT_TRUE(first && first->first);
    EXPECT_EQ(exchange(temp / "brivo" / "instance.sock", "--open /etc/passwd\n"), "");
    EXPECT_EQ(handed.load(), 0);
    // A fresh connection after the refused one shows that a bad line does not stop the server from
    // serving the next client.
    EXPECT_EQ(exchange(temp / "brivo" / "instance.sock", HAND_OVER_LINE), HAND_OVER_ACK);
    EXPECT_EQ(handed.load(), 1);
}

// The running copy checks who connects: a copy serving another user refuses this one.
TEST(SingleInstance, AnotherUsersLaunchIsRefused) {
    TempDir temp;
    const fs::path socket_path = temp / "instance.sock";
    const int listen_fd = listening_socket(socket_path);
    auto lock = lock_instance_file(temp / "instance.lock");
    ASSERT_TRUE(lock && *lock >= 0);
    std::atomic<int> handed{0};
    // The connection below comes from this process, whose user id is one less than the id given
    // here, so the check on the peer cannot match even though the line sent is the right one.
    SingleInstance other_users_copy(*lock, listen_fd, ::getuid() + 1, [&] { ++handed; });
    EXPECT_EQ(exchange(socket_path, HAND_OVER_LINE), "");
    EXPECT_EQ(handed.load(), 0);
}

TEST(SingleInstance, ALinkInPlaceOfTheFolderIsRefused) {
    TempDir temp;
    fs::create_directory(temp / "real");
    // The link leads to an ordinary folder of this user, so the refusal can only be about the link
    // itself.
    fs::create_directory_symlink(temp / "real", temp / "brivo");
    EXPECT_FALSE(claim_single_instance(temp / "brivo", ::getuid(), {}));
}

}  // namespace
}  // namespace brivo::app
