// The handlers of the chat engine, one per intent, and the one dispatch from an
// intent to its handler. A handler never fails the task: it yields an Answer or a
// Failure sentence (and, where it says so, a text to copy). Handlers that use the
// model stream through stream_chat_answer; the others answer at once.
//
// Intents whose handler is not built yet answer "Questa funzione ({}) non è
// ancora disponibile." with the intent's log name.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "chat/chat_state.h"
#include "chat/intent/chat_intent.h"
#include "common/time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brivo::chat {

// What every handler receives.
struct ChatRequest {
    const ChatApp& app;
    ChatTask& task;
    std::uint64_t id = 0;
    // The message cut to its first 1000 characters (the whole message for Writing).
    const std::string& message;
};

struct HandlerAnswer {
    ChatOutcome outcome;
    std::optional<std::string> copy;
};

// Runs the handler of `intent`.
HandlerAnswer handle_intent(const ChatRequest& request, const ChatIntent& intent);

HandlerAnswer answer_free_chat(const ChatRequest& request);
HandlerAnswer answer_calc(const ChatRequest& request);
HandlerAnswer answer_focus(const ChatRequest& request, const FocusRequest& focus);
HandlerAnswer answer_help(const ChatRequest& request);
HandlerAnswer answer_document_question(const ChatRequest& request, const DocumentTask& task);
// Reminders and notes stored from the chat, each with its card.
HandlerAnswer answer_reminder(const ChatRequest& request);
HandlerAnswer answer_note(const ChatRequest& request, const std::string& text);
// The writing aids, written by the model; the copy text is the written text.
HandlerAnswer answer_writing(const ChatRequest& request, const intent::Writing& writing);
// Adds (kind, id) to the items the open bar may still take back.
void remember_created_item(ChatHitKind kind, std::int64_t id);
inline void register_undoable_card(ChatHitKind kind, std::int64_t id) { remember_created_item(kind, id); }
// The Failure of an intent whose handler is not built yet.
HandlerAnswer answer_unavailable(const ChatIntent& intent);

// Starts or stops the focus timer and says so; always an answer.
std::string focus_from_chat(const pet::PetApp& pet, const settings::Config& config, const FocusRequest& focus);
inline std::string stop_focus_from_chat(const pet::PetApp& pet, const settings::Config& config, const FocusRequest& focus) {
    return focus_from_chat(pet, config, focus);
}

// Today in local time, by the pet's wall clock.
Date today_local(const pet::PetApp& pet);

}  // namespace brivo::chat
