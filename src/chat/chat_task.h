// The chat task: one request's run of the engine as a pool job with its own
// cancel flag (the ChatTask handle kept in ChatSession). Aborting raises the flag:
// every wait of the task ends at once, and the task sends nothing afterwards.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brivo::chat {

// Starts the engine for request `id` on the pool and returns its handle at once.
// A handler that throws is logged ("chat: {}") and, unless aborted, the request
// finishes with "Errore interno: riprova tra un attimo.".
std::shared_ptr<ChatTask> start_chat_task(const ChatApp& app, std::uint64_t id, std::string message);

// The same run on the calling thread (tests, the benchmark).
void run_chat_task(const ChatApp& app, std::uint64_t id, const std::string& message, ChatTask& task);

// Runs `body` as request `id`'s run: an exception it throws is logged and, unless
// the task was aborted, finishes the request with the internal-error Failure.
void run_guarded(const ChatApp& app, std::uint64_t id, ChatTask& task, const std::function<void()>& body);

}  // namespace brivo::chat
