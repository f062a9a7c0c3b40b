/*
 * Builds the cards shown under an answer and sends them to the page as one JSON event.
 * document_hit makes a card from an archive record, with folder_display shortening its folder, and
 * emit_chat_results serializes a whole ChatResults through chat_results_payload before handing it
 * to the shell. Nothing is kept between calls.
 */
#include "chat/chat_results.h"

#include "chat/chat_app.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"

#include <nlohmann/json.hpp>

namespace brivo::chat {
namespace {

constexpr TextPair kOtherComputer{"su un altro computer", "on another computer"};

bool blank(std::string_view text) { return utf8::trim(text).empty(); }

bool all_ascii_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The last component when it is a normal name ("." and ".." and a root are not).
std::string normal_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return {};
    return utf8::lossy(name.string());
}

}  // namespace

std::string_view chat_hit_kind_name(ChatHitKind kind) {
    switch (kind) {
        case ChatHitKind::Document: return "document";
        case ChatHitKind::File: return "file";
        case ChatHitKind::Note: return "note";
        case ChatHitKind::Reminder: return "reminder";
    }
    return "document";
}

std::string chat_results_payload(const ChatResults& results) {
    // ordered_json keeps the keys in the order of the assignments below, where plain json would
    // sort them by name.
    nlohmann::ordered_json payload;
    payload["id"] = results.id;
    payload["hits"] = nlohmann::ordered_json::array();
    for (const ChatHit& hit : results.hits) {
        nlohmann::ordered_json card;
        card["kind"] = chat_hit_kind_name(hit.kind);
        card["id"] = hit.id;
        card["title"] = hit.title;
        card["detail"] = hit.detail;
        // A missing date is written as null, so the key is present in each card.
        card["date"] = hit.date ? nlohmann::ordered_json(*hit.date) : nlohmann::ordered_json(nullptr);
        payload["hits"].push_back(std::move(card));
    }
    payload["searching"] = results.searching;
    payload["note"] = results.note ? nlohmann::ordered_json(*results.note) : nlohmann::ordered_json(nullptr);
    // With the replace handler, invalid UTF-8 in a title or detail becomes a replacement
    // character; the default handler would throw. The -1 keeps the text on one line.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void emit_chat_results(const pet::PetApp& app, const ChatResults& results) {
    if (auto sent = app.shell->emit(kChatResultsEvent, chat_results_payload(results)); !sent)
        log_warn(kChatLog, "evento {} non inviato: {}", kChatResultsEvent, sent.error());
}

std::string folder_display(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return {};
    const std::string name = normal_name(*folder);
    // A root is its own parent, which the last test excludes. If the parent has no normal name, as
    // for "/2024", the digits stand alone.
    if (all_ascii_digits(name) && folder->has_parent_path() && folder->parent_path() != *folder) {
        const std::string parent = normal_name(folder->parent_path());
        if (!parent.empty()) return parent + "/" + name;
    }
    return name;
}

ChatHit document_hit(const store::DocumentRecord& document) {
    std::vector<std::string> parts;
    // dest_path names the file, so its parent is the folder to show; a bare file name has none and
    // adds no part.
    if (document.dest_path && document.dest_path->has_parent_path()) {
        std::string folder = folder_display(document.dest_path->parent_path());
        if (!folder.empty()) parts.push_back(std::move(folder));
    }
    if (document.sender && !blank(*document.sender)) parts.push_back(*document.sender);
    if (document.elsewhere) parts.push_back(kOtherComputer.str());
    std::string detail;
    // The separator goes before each part but the first, so absent parts leave no stray dots:
    // without a sender the detail can read "Fatture/2024 · on another computer".
    for (std::size_t i = 0; i < parts.size(); ++i) detail += (i ? " · " : "") + parts[i];
    return ChatHit{document.dest_name, std::move(detail), document.doc_date,
                   static_cast<std::uint64_t>(document.id), ChatHitKind::Document};
}

}  // namespace brivo::chat
