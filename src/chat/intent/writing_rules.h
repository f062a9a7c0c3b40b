// Writing tasks recognised in a chat message: drafting an e-mail or a message,
// proofreading, rephrasing in a tone, summarising and translating a text the user
// pastes after the command ("correggi: …"). The text to work on is cut out of the
// message as typed; the tone and the language are carried as Italian phrases
// ("più formale", "inglese") that the writing prompts put into their instruction.
#pragma once

#include "chat/intent/chat_intent.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::chat {

// `rest`: the normalised, filler-stripped message; `message`: the message as typed.
std::optional<intent::Writing> writing_request(std::string_view rest, std::string_view message,
                                               bool has_attachment);

struct WritingText {
    std::string text;       // may be empty
    bool explicit_ = false;  // the text came after a colon
    bool operator==(const WritingText&) const = default;
};
// The text after a command phrase, with the instruction, language and tone words
// in front of it cut ("in modo più formale: ci vediamo" -> "ci vediamo", explicit).
WritingText writing_text(std::string_view text);

// The tone asked for in the first six words ("più breve e conciso" for "shorter").
std::optional<std::string_view> tone_instruction(std::span<const std::string_view> words);

// Whether the text only names or points at a document ("il documento", "questo").
bool refers_to_document(std::string_view text);

// The Italian name of a language named right after "in", "to" or "into".
std::optional<std::string_view> target_language(std::span<const std::string_view> words);
std::optional<std::string_view> language_name(std::string_view word);

// At least two common English words.
bool looks_english(std::string_view text);

}  // namespace brivo::chat
