// The chat's Search and Spending intents. Search looks in the archive first
// (the message's own words, then the model's search words when those found
// nothing), shows the documents still in place as cards and lets the model answer
// citing them, with fixed sentences whenever the model cannot; by its scope it
// then goes on to walk this computer's folders (find_files_flow). Spending adds
// up the stored amounts of the matching documents and answers without the model.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "chat/chat_state.h"
#include "chat/handlers.h"
#include "chat/intent/chat_intent.h"
#include "search/archive_search.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::chat {

// The first archive query of a message: its search words joined by AND (maybe
// empty) with its year and month; none when it has neither words nor a period.
std::optional<search::ArchiveQuery> archive_query_from_message(std::string_view message);

// The hits, or empty lists when the archive is closed or the search failed
// (warning "chat: ricerca nell'archivio: {}").
search::ArchiveHits run_archive_search(const ChatApp& app, const search::ArchiveQuery& query);

// The numbered hits for the model: "[#id] type · sender · date · cartella «…» —
// summary" per document, then "Nota del …: …" per note, one per line.
std::string hits_context(std::span<const store::DocumentRecord> documents, std::span<const store::NoteRow> notes);

// «name», nella cartella «folder» / “name” in the folder “folder”; the name alone
// without a folder name.
std::string hit_label(const store::DocumentRecord& document);
inline std::string document_reference_text(const store::DocumentRecord& document) { return hit_label(document); }

HandlerAnswer answer_search(const ChatRequest& request, SearchScope scope);
HandlerAnswer answer_spending(const ChatRequest& request);

// The search of this computer's folders; `lead_in` opens every answer.
ChatOutcome find_files_flow(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string_view message,
                            const std::optional<std::string>& lead_in);

}  // namespace brivo::chat
