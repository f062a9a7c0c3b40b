// Streaming the model's answers into the chat page and turning failures into
// sentences. `stream_chat_answer` counts the request, waits for the model request
// lock (the wait ends when the task is aborted), streams the body, and sends each
// piece, without asterisks and through the citation filter when one is given, as
// "kessa://chat-delta" {"id", "delta"}. Nothing is sent once the task was aborted.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "chat/chat_state.h"
#include "chat/cite/citations.h"
#include "common/text.h"
#include "llm/llm_error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::chat {

inline constexpr std::string_view kChatDeltaEvent = "kessa://chat-delta";

inline constexpr TextPair kNothingToSay{"Non mi viene niente da dire: prova a chiedermelo in un altro modo.",
                                        "Nothing comes to mind: try asking me another way."};
inline constexpr TextPair kNoBrainYet{"Mi manca ancora il cervello: lo sto scaricando.",
                                      "I don't have my brain yet: I'm downloading it."};

// The "kessa://chat-delta" payload.
std::string chat_delta_payload(std::uint64_t id, std::string_view delta);
// Sends one delta of request `id` unless `task` was aborted; a refusal is logged.
void emit_chat_delta(const pet::PetApp& pet, ChatTask& task, std::uint64_t id, std::string_view delta);

// The whole filtered answer, or the model's error. With `citations` nothing is
// shown until the first known hit is cited; its `cited` list tells the caller
// which hits were.
std::expected<std::string, llm::LlmError> stream_chat_answer(const ChatApp& app, ChatTask& task, std::uint64_t id,
                                                             CitationState* citations, const nlohmann::json& body);

// Answer(trimmed text), Failure("Non mi viene niente da dire…") for a blank one,
// or the failure sentence of the error's kind (logged "chat: {}" at error).
ChatOutcome llm_error_text(const std::expected<std::string, llm::LlmError>& result);

// An HTTP error whose text begins with "400" and mentions "context".
bool is_context_overflow(const llm::LlmError& error);

// The low-memory sentence, or "Mi manca ancora il cervello: lo sto scaricando.".
std::string model_missing_text(core::AppState& state);
// Starts the model download (unless memory is low) and answers Failure(model_missing_text).
ChatOutcome model_unavailable(const ChatApp& app);

// Without a note: the answer. With one: sends "\n\n" + note as a delta and
// answers answer + "\n\n" + note.
std::string append_answer_note(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string answer,
                               const std::optional<std::string>& note);

// Whether the model can be used now (memory and model file).
bool model_ready_now(core::AppState& state);

}  // namespace brivo::chat
