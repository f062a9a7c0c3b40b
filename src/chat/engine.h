// The chat engine: one cleaned message in, one finished answer out. It lets a
// stop phrase interrupt the reading of dropped documents, decides the intent by
// the phrase rules or, when they leave it open and the model is usable, by a
// schema-constrained request ("intento"), runs the intent's handler
// (chat/handlers.h) and ends the request through finish_chat_answer. An aborted
// run ends at its next wait and finishes nothing.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_state.h"
#include "chat/intent/chat_intent.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace brivo::chat {

inline constexpr std::size_t kUserTextLimit = 1000;  // characters remembered and classified

// The whole run of request `id`.
void chat_engine(const ChatApp& app, std::uint64_t id, const std::string& message, ChatTask& task);

// "smetti di leggere", "basta grazie", "stop reading please", "that's enough", "Stop".
bool is_stop_phrase(std::string_view message);

// The classifier's request body for a message (its first 1000 characters).
nlohmann::json intent_request_body(std::string_view message);
// The classifier's JSON schema.
nlohmann::json intent_schema();

// The intent of a message the rules left open: Chat without a usable model or
// when the classifier fails (logged as a warning).
ChatIntent intent_from_model(const ChatApp& app, ChatTask& task, std::string_view message);

}  // namespace brivo::chat
