// What a chat message asks for, decided by fixed Italian and English phrase and
// word tables, with no language model. Undecided (none) means the message looks
// like a request the tables cannot place: the engine then asks the model when it
// is usable, and otherwise treats the message as conversation.
//
// `words` parameters are chat_words of normalised text; everything is pure and
// total.
#pragma once

#include "chat/intent/chat_intent.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::chat {

// `message` as the chat window sent it (trimmed and cut by the chat command).
std::optional<ChatIntent> detect_intent_rules(std::string_view message, bool has_attachment);

// The text after a note starter in the message as typed ("Nota: comprare il
// latte" -> "comprare il latte"), without quote marks; none when nothing is left.
std::optional<std::string> note_text_from_request(std::string_view message);

// Stop when a word is a stop word; otherwise Start with the first duration the
// text names ("25 minuti", "2 ore e un quarto", "mezz'ora"), if any. `text` is
// normalised here, so it may be the message as typed.
FocusRequest focus_from_words(std::span<const std::string_view> words, std::string_view text);

SearchScope search_scope_words(std::span<const std::string_view> words);

// What to do with the attached document; `text` is the normalised,
// filler-stripped message.
DocumentTask document_task_words(std::span<const std::string_view> words, std::string_view text);

// More than two words and a question mark or a request word.
bool needs_model_intent(std::string_view message);

// A search verb followed by one to four plain words ("cerca bolletta luce"), none
// of them an article or a web word.
bool short_search(std::string_view rest);

// Whether the calculator reads the text as a calculation, its answer discarded.
bool is_calculation(std::string_view text);

}  // namespace brivo::chat
