// One running copy per user in normal mode. The first launch locks "instance.lock"
// in a private folder ($XDG_RUNTIME_DIR/brivo, else the user's temporary folder)
// and listens on the Unix socket "instance.sock" beside it. A later launch finds
// the lock held, connects, and hands itself over; it then ends with status 0.
//
// The hand-over carries one fixed line and nothing else: no arguments, no working
// folder, nothing that could change a path or a command in the running copy. Both
// ends check the other's user through the socket's peer credentials, so another
// user's process can neither hand over nor pose as the running copy.
#pragma once

#include "common/error.h"
#include "common/runtime.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace brivo::app {

inline constexpr std::string_view HAND_OVER_LINE = "brivo: seconda apertura\n";
inline constexpr std::string_view HAND_OVER_ACK = "ok\n";

// Called on the listener thread for each accepted hand-over.
using HandOverHandler = std::function<void()>;

// The first launch's guard: holds the lock and answers hand-overs until destroyed.
class SingleInstance {
public:
    SingleInstance(int lock_fd, int listen_fd, uid_t uid, HandOverHandler on_hand_over);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    void serve(const std::stop_token& stop);
    void answer(int client) const;

    int lock_fd_;
    int listen_fd_;
    int wake_fd_;
    uid_t uid_;
    HandOverHandler on_hand_over_;
    std::jthread thread_;
};

struct InstanceClaim {
    std::unique_ptr<SingleInstance> first;  // this launch is the running copy
    bool handed_over = false;               // another copy runs: this launch ends
    std::optional<std::string> not_delivered;  // handed_over, but the copy never answered
};

// Makes `folder` (mode 0700; refused when it is not a folder of `uid`), then either
// becomes the running copy or hands over to it, waiting up to `wait` for a copy
// that is still starting. `uid` is this process's user.
IoResult<InstanceClaim> claim_single_instance(const std::filesystem::path& folder, uid_t uid,
                                              HandOverHandler on_hand_over,
                                              Duration wait = std::chrono::seconds(10));

// Where normal mode keeps the lock and the socket.
IoResult<std::filesystem::path> single_instance_folder();

}  // namespace brivo::app
