// Reading the language model's classification of a message the phrase rules left
// undecided. The answer holds a JSON object {"intento": "<value>"} with one of
// seven values; anything else is a ModelAnswerError, which the engine logs before
// treating the message as conversation.
#pragma once

#include "chat/intent/chat_intent.h"
#include "text/model_answer_error.h"

#include <expected>
#include <string_view>

namespace brivo::chat {

// `answer` is the model's reply text; `message` the user's message as typed.
std::expected<ChatIntent, text::ModelAnswerError> parse_model_intent(std::string_view answer, std::string_view message);

}  // namespace brivo::chat
