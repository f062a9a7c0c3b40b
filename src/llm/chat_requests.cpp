/*
 * Sends the chat's prepared request bodies to the model server, once for a complete answer and
 * once as a stream. Both paths first obtain an endpoint from ensure_server and pass on its error
 * without sending anything. The structured path takes the ModelRequest itself and keeps it until
 * it returns, so its updates of the server's state happen under it; the streamed path relies on
 * its caller for that.
 */
#include "llm/chat_requests.h"

#include "llm/http_calls.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace brivo::llm {

std::expected<std::string, LlmError> structured_chat_request(LlmServer& server,
                                                             const desktop::DesktopPlatform& platform,
                                                             const nlohmann::json& body, const CancelFlag* cancel) {
    // The chat task's wait for the lock ends when its cancel flag is raised.
    std::optional<ModelRequest> request;
    if (cancel) {
        request.emplace(server, *cancel);
    } else {
        request.emplace(server);
    }
    if (!request->owns()) return std::unexpected(LlmError::http("richiesta interrotta"));
    server.chat_last_user = true;
    touch_last_use(server);
    auto endpoint = ensure_server(server, platform);
    if (!endpoint) return std::unexpected(endpoint.error());
    auto answer = chat_completion(*endpoint, body_text(body), STRUCTURED_CHAT_TIMEOUT, cancel);
    if (!answer) handle_request_stall(server, answer.error());
    // Stamped again after the answer, successful or not, so that the last-use time reflects the
    // end of a long request and not just its start.
    touch_last_use(server);
    return answer;
}

std::expected<void, LlmError> stream_chat_completion(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                     const nlohmann::json& body, std::string& text,
                                                     const PieceCallback& on_piece, const CancelFlag* cancel) {
    auto endpoint = ensure_server(server, platform);
    if (!endpoint) return std::unexpected(endpoint.error());
    return post_streamed_chat(*endpoint, body_text(body), STREAMED_CHAT_TIMEOUT, text, on_piece, cancel);
}

}  // namespace brivo::llm
