// A blocking job run on a pool thread while the chat task waits for it at most a
// given time. A job that outlives its limit keeps running on its own thread and
// its result is dropped; everything it touches must therefore be owned by it.
#pragma once

#include "common/runtime.h"

#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace brivo::chat {

struct LimitedJobFailure {
    bool timed_out = false;
    std::string what;  // what the job threw, when it did not time out
};

// Starts `work` on a pool thread; the receiver gets its result, or the text of
// what it threw.
template <typename F>
auto spawn_job(F work) -> OneShotReceiver<std::expected<std::invoke_result_t<F>, std::string>> {
    using Result = std::expected<std::invoke_result_t<F>, std::string>;
    auto [sender, receiver] = oneshot<Result>();
    auto shared_sender = std::make_shared<OneShotSender<Result>>(std::move(sender));
    spawn([shared_sender, work = std::move(work)]() mutable {
        try {
            shared_sender->send(Result(work()));
        } catch (const std::exception& e) {
            shared_sender->send(std::unexpected(std::string(e.what())));
        } catch (...) {
            shared_sender->send(std::unexpected(std::string("unknown")));
        }
    });
    return std::move(receiver);
}

template <typename F>
auto run_with_time_limit(F work, Duration limit) -> std::expected<std::invoke_result_t<F>, LimitedJobFailure> {
    auto receiver = spawn_job(std::move(work));
    auto received = receiver.wait_for(limit);
    if (!received) {
        if (received.error() == RecvError::Timeout) return std::unexpected(LimitedJobFailure{true, {}});
        return std::unexpected(LimitedJobFailure{false, "unknown"});
    }
    if (!*received) return std::unexpected(LimitedJobFailure{false, received->error()});
    return std::move(**received);
}

}  // namespace brivo::chat
