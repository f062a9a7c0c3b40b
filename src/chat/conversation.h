// The life of one chat request: `chat_send` cleans the message, dresses the pet
// by its topic, stops a running file search, aborts the previous request's task,
// takes a new id, shows "…" and starts the chat task; `chat_cancel` drops the
// running answer; `finish_chat_answer` is how every request ends (history,
// "kessa://chat-done", the bubble, the pet's pose).
//
// A request is current while its id equals `next_id`; the chat is busy while
// `next_id` differs from `last_finished`. Aborts happen under the session lock,
// and finish_chat_answer checks its task's flag under the same lock, so an
// aborted task never finishes.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "chat/chat_state.h"
#include "common/text.h"
#include "settings/category.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::chat {

inline constexpr std::string_view kChatDoneEvent = "kessa://chat-done";
inline constexpr std::size_t kMessageLimit = 6000;  // characters kept of a message

inline constexpr TextPair kWriteSomething{"Scrivimi qualcosa.", "Write me something."};
inline constexpr TextPair kNeverMind{"Va bene, lascio perdere.", "All right, never mind."};

// Trimmed, control characters but the line feed dropped, at most 6000 characters
// kept, trimmed again; none when nothing is left.
std::optional<std::string> clean_chat_message(std::string_view text);

// The category whose topic word comes earliest in the message (the first row
// wins a tie); none when no row matches.
std::optional<settings::Category> topic_outfit(std::string_view message);

// How long an answer of `chars` characters stays in the bubble:
// clamp(2500 + 55 × chars, 4000, 20000) ms.
std::uint64_t answer_bubble_ms(std::size_t chars);

// The command's body: the new request id, or "Scrivimi qualcosa." before any effect.
std::expected<std::uint64_t, std::string> chat_send(const ChatApp& app, std::string_view text);

// Stops a running file search, or else aborts the running request and finishes
// it with "Va bene, lascio perdere.". Never fails.
void chat_cancel(const ChatApp& app);

// Ends request `id`. `task` is the request's own task (none for chat_cancel's
// closing line): when it was aborted nothing at all happens.
void finish_chat_answer(const ChatApp& app, std::uint64_t id, const std::string& user_text,
                        const ChatOutcome& outcome, const AnswerExtras& extras, ChatTask* task = nullptr);

// The "kessa://chat-done" payload {"id", "text", "error", "copy"}.
std::string chat_done_payload(std::uint64_t id, const ChatOutcome& outcome, const AnswerExtras& extras);

}  // namespace brivo::chat
