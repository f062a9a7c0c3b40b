// ChatIntent: what one chat message asks for, decided by the phrase rules or by
// the language model, with the small types its variants carry. The chat engine
// dispatches on it and logs each decision under the intent's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivo::chat {

// The writing prompts are indexed in this order.
enum class WritingMode { Email, Message, Proofread, Rephrase, Summarize, Translate };

enum class SearchScope {
    Archive,   // the archive only
    Computer,  // the computer's folders only
    Both,      // the archive first, then the computer's folders
};

enum class DocumentTaskKind { Summary, Translate, Deadlines, Question };

struct DocumentTask {
    DocumentTaskKind kind = DocumentTaskKind::Question;
    std::string language;  // Translate only: the target's Italian name ("inglese")
    bool operator==(const DocumentTask&) const = default;
};

struct FocusRequest {
    bool stop = false;
    std::optional<std::uint32_t> minutes;  // Start only; none: the configured length
    bool operator==(const FocusRequest&) const = default;

    static FocusRequest start(std::optional<std::uint32_t> minutes = std::nullopt) { return {false, minutes}; }
    static FocusRequest stop_request() { return {true, std::nullopt}; }
};

namespace intent {
struct Chat {
    bool operator==(const Chat&) const = default;
};
struct Search {
    SearchScope scope = SearchScope::Both;
    bool operator==(const Search&) const = default;
};
// The reminder parser reads the message again.
struct Reminder {
    bool operator==(const Reminder&) const = default;
};
struct Note {
    std::string text;  // never empty
    bool operator==(const Note&) const = default;
};
struct Spending {
    bool operator==(const Spending&) const = default;
};
struct DocumentQuestion {
    DocumentTask task;
    bool operator==(const DocumentQuestion&) const = default;
};
struct Focus {
    FocusRequest request;
    bool operator==(const Focus&) const = default;
};
struct Calc {
    bool operator==(const Calc&) const = default;
};
struct Writing {
    WritingMode mode = WritingMode::Email;
    std::string text;                   // the text to work on
    std::optional<std::string> detail;  // Rephrase: the tone; Translate: the language's Italian name
    bool operator==(const Writing&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};
}  // namespace intent

using ChatIntent = std::variant<intent::Chat, intent::Search, intent::Reminder, intent::Note, intent::Spending,
                                intent::DocumentQuestion, intent::Focus, intent::Calc, intent::Writing, intent::Help>;

// The name the engine logs the decision under ("chat: intento {}"): "chiacchiera",
// "cerca nell'archivio", "cerca nel PC", "cerca", "promemoria", "nota", "spesa",
// "documento", "concentrazione", "calcolo", "scrittura", "aiuto".
std::string_view intent_log_name(const ChatIntent& intent);

// Whether a normalised word points at a document or a thing a search can find:
// it begins with one of the object stems or is one of the whole object words.
bool names_object(std::string_view word);

}  // namespace brivo::chat
