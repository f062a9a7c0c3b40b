// The program's client of the llama-server HTTP API: the chat completion with one
// JSON answer, the streamed chat completion, the token count, and the two request
// bodies the chat builds. Every call goes through a ServerEndpoint and fails with
// an LlmError; nothing is retried here (the callers use the server's failure
// handlers for that).
#pragma once

#include "common/runtime.h"
#include "llm/endpoint.h"
#include "llm/event_stream.h"
#include "llm/llm_error.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::llm {

// Fixed time-outs of the callers; each covers the whole exchange.
inline constexpr auto SERVER_WARMUP_TIMEOUT = std::chrono::seconds(60);
inline constexpr auto CLASSIFICATION_TIMEOUT = std::chrono::seconds(300);
inline constexpr auto CHAT_WARMUP_TIMEOUT = std::chrono::seconds(60);
inline constexpr auto STRUCTURED_CHAT_TIMEOUT = std::chrono::seconds(180);
inline constexpr auto STREAMED_CHAT_TIMEOUT = std::chrono::seconds(180);
inline constexpr auto TOKENIZE_TIMEOUT = std::chrono::seconds(30);
inline constexpr auto PROPS_TIMEOUT = std::chrono::seconds(30);

// One chat message; role is "system", "user" or "assistant".
struct ChatMessage {
    std::string role;
    std::string content;
};

// POST {base}/v1/chat/completions with the key; the parsed answer of a 2xx status.
std::expected<nlohmann::json, LlmError> post_chat_completion(const ServerEndpoint& endpoint, std::string_view body,
                                                             Duration timeout, const CancelFlag* cancel = nullptr);

// The content of the first choice's message (a cut answer is logged and still returned).
std::expected<std::string, LlmError> chat_completion(const ServerEndpoint& endpoint, std::string_view body,
                                                     Duration timeout, const CancelFlag* cancel = nullptr);

// POST {base}/tokenize; the number of tokens of `text`.
std::expected<std::uint64_t, LlmError> count_tokens(const ServerEndpoint& endpoint, std::string_view text,
                                                    const CancelFlag* cancel = nullptr);

// GET {base}/props with the key; the context the server really has, in tokens
// ("default_generation_settings"."n_ctx": with one slot, the whole context). A
// recent server caps the context it was asked for at the model's training context.
std::expected<std::uint32_t, LlmError> server_context(const ServerEndpoint& endpoint,
                                                      const CancelFlag* cancel = nullptr);

// POSTs a streamed request and reads its events into `text` (see EventStreamReader).
std::expected<void, LlmError> post_streamed_chat(const ServerEndpoint& endpoint, std::string_view body,
                                                 Duration timeout, std::string& text, const PieceCallback& on_piece,
                                                 const CancelFlag* cancel = nullptr);

// {"messages", "stream": true, "cache_prompt": true, "max_tokens", "temperature"}.
nlohmann::json streaming_request_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                                      float temperature);

// A schema-constrained request of two messages; no seed.
nlohmann::json structured_request_body(const ChatMessage& system, const ChatMessage& user, std::string_view schema_name,
                                       const nlohmann::json& schema, std::uint32_t max_tokens, float temperature);

// The JSON value of a 32-bit temperature widened to 64 bits (0.1f -> 0.10000000149011612),
// null when it is not finite.
nlohmann::json temperature_value(float temperature);

// Compact JSON text of a request body (invalid UTF-8 replaced, never throws).
std::string body_text(const nlohmann::json& body);

}  // namespace brivo::llm
