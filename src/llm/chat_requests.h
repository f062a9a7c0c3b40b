// The chat's two ways of asking the model: a schema-constrained request that
// takes care of itself (counted, under the request lock, stall handled), and a
// streamed answer whose caller holds a ModelRequest around it.
#pragma once

#include "common/runtime.h"
#include "desktop/platform.h"
#include "llm/event_stream.h"
#include "llm/llm_error.h"
#include "llm/server.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace brivo::llm {

// Marks the chat as the server's last user, sends the body with a 180-second
// time-out and returns the answer's content; a time-out stops the hung server.
// With `cancel`, raising it also ends the wait for the request lock.
std::expected<std::string, LlmError> structured_chat_request(LlmServer& server,
                                                             const desktop::DesktopPlatform& platform,
                                                             const nlohmann::json& body,
                                                             const CancelFlag* cancel = nullptr);

// Streams an answer into `text`, calling `on_piece` with each new piece. The
// caller has counted the request and holds the request lock (ModelRequest).
std::expected<void, LlmError> stream_chat_completion(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                     const nlohmann::json& body, std::string& text,
                                                     const PieceCallback& on_piece,
                                                     const CancelFlag* cancel = nullptr);

}  // namespace brivo::llm
