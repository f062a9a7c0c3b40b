// How a chat request ends: an Answer or a Failure, each one user-ready sentence
// in the interface language, and what goes with it.
#pragma once

#include <optional>
#include <string>

namespace brivo::chat {

struct ChatOutcome {
    enum class Kind { Answer, Failure };
    Kind kind = Kind::Answer;
    std::string text;

    static ChatOutcome answer(std::string text) { return {Kind::Answer, std::move(text)}; }
    static ChatOutcome failure(std::string text) { return {Kind::Failure, std::move(text)}; }
    bool is_answer() const { return kind == Kind::Answer; }
    bool operator==(const ChatOutcome&) const = default;
};

struct AnswerExtras {
    std::optional<std::string> copy;  // offered to the user for copying
    bool transient = false;           // stored with the exchange
    bool operator==(const AnswerExtras&) const = default;
};

}  // namespace brivo::chat
