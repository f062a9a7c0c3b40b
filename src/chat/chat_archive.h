// The chat's archive pattern: the command layer's (core/conventions.h), its
// sentence handed back as the request's Failure. Without an archive the Failure
// is "Il mio archivio non è disponibile: …"; a job that threw, or an archive
// error, is logged under the command layer's target and answered "Il mio archivio
// ha avuto un problema: riprova."; an error meant for the user keeps its text.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "core/conventions.h"

#include <expected>
#include <type_traits>
#include <utility>

namespace brivo::chat {

template <typename Job>
auto chat_archive_job(const ChatApp& app, Job&& job)
    -> std::expected<typename std::invoke_result_t<Job, store::Store&>::value_type, ChatOutcome> {
    auto result = core::archive_job(app.state->store, std::forward<Job>(job));
    if (!result) return std::unexpected(ChatOutcome::failure(std::move(result.error())));
    if constexpr (std::is_void_v<typename std::invoke_result_t<Job, store::Store&>::value_type>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace brivo::chat
