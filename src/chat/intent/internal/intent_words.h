// Pieces of the intent rules shared between their files.
#pragma once

#include "chat/intent/chat_intent.h"

#include <span>
#include <string_view>

namespace brivo::chat {

// focus_from_words with the duration read from `duration_words`, already the
// words of normalised text (the rule path has them at hand).
FocusRequest focus_request(std::span<const std::string_view> words, std::span<const std::string_view> duration_words);

// needs_model_intent of a text already in normal form.
bool needs_model_intent_normalized(std::string_view text);

}  // namespace brivo::chat
