/*
 * Sends the chat prompt with its current history to the model server ahead of time, so that the
 * next real message finds its shared beginning already processed.
 */
#include "chat/warm_up.h"

#include "chat/chat_state.h"
#include "chat/prompts.h"
#include "common/log.h"
#include "llm/http_calls.h"
#include "llm/server.h"

#include <nlohmann/json.hpp>

namespace brivo::chat {

void warm_chat_prompt(const ChatApp& app) {
    nlohmann::json body;
    {
        const settings::Config config = core::copy_settings(*app.state);
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // The "." stands in for the user's message, which is not known yet.
        body = chat_messages(config, session.history, ".");
    }
    llm::LlmServer& server = app.state->llm;
    // Does not wait: if the model is busy, the warm-up is simply skipped.
    llm::ModelRequest request(server, std::try_to_lock);
    if (!request.owns()) return;
    server.chat_last_user = true;
    auto endpoint = llm::ensure_server(server, *app.pet->platform);
    if (!endpoint) {
        log_warn(kChatLog, "pre-riscaldamento della chat: {}", endpoint.error().text());
        return;
    }
    body["stream"] = false;
    // One token is the least to ask for; the reply is discarded.
    body["max_tokens"] = 1;
    auto posted = llm::post_chat_completion(*endpoint, llm::body_text(body), llm::CHAT_WARMUP_TIMEOUT);
    llm::touch_last_use(server);
    if (!posted) log_warn(kChatLog, "pre-riscaldamento della chat: {}", posted.error().text());
}

}  // namespace brivo::chat
