// Result cards: the records the chat page shows under an answer (a tidied
// document, a file found on the computer, a note, a reminder) and the event that
// carries them, "kessa://chat-results" {"id", "hits", "searching", "note"}. Every
// handler that shows cards builds ChatHits and sends them with emit_chat_results;
// the card ids of files are keys of the bar's found-file map (chat_state.h).
#pragma once

#include "pet_state/pet_app.h"
#include "store/history.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::chat {

inline constexpr std::string_view kChatResultsEvent = "kessa://chat-results";

enum class ChatHitKind : std::uint8_t { Document = 0, File = 1, Note = 2, Reminder = 3 };
// "document", "file", "note", "reminder".
std::string_view chat_hit_kind_name(ChatHitKind kind);

struct ChatHit {
    std::string title;
    std::string detail;               // may be empty
    std::optional<std::string> date;  // documents: the stored doc_date, normally YYYY-MM-DD
    std::uint64_t id = 0;
    ChatHitKind kind = ChatHitKind::Document;
    bool operator==(const ChatHit&) const = default;
};

struct ChatResults {
    std::uint64_t id = 0;  // the chat request the cards belong to
    std::vector<ChatHit> hits;
    bool searching = false;  // a file search is still adding cards
    std::optional<std::string> note;
};

// The payload's JSON text, keys in the page's order.
std::string chat_results_payload(const ChatResults& results);
// Sends the event; a refusal is logged ("evento {} non inviato: {}") and dropped.
void emit_chat_results(const pet::PetApp& app, const ChatResults& results);

// The short display of a folder: its name, or "parent/name" when the name is all
// ASCII digits ("…/Fatture/2024" -> "Fatture/2024"); empty without a folder.
std::string folder_display(const std::optional<std::filesystem::path>& folder);

// The card of an archived document: title its file name; detail the folder
// display, the sender and "su un altro computer" / "on another computer", each
// when present, joined by " · "; its date; its id.
ChatHit document_hit(const store::DocumentRecord& document);
inline ChatHit hit_card(const store::DocumentRecord& document) { return document_hit(document); }

}  // namespace brivo::chat
