// The prompt warm-up: when a new chat window opens and the model is usable, the
// free-chat prompt for the message "." is sent once for a single token, so the
// server has the long fixed part cached before the first question. It only ever
// tries the model request lock: a warm-up never delays a real request.
#pragma once

#include "chat/chat_app.h"

namespace brivo::chat {

// Failures are logged ("pre-riscaldamento della chat: {}") and otherwise ignored.
void warm_chat_prompt(const ChatApp& app);

}  // namespace brivo::chat
