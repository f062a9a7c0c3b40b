// How the chat tests print intents in failure messages.
#pragma once

#include "chat/intent/chat_intent.h"

#include <ostream>

namespace brivo::chat {

// Turns intents into short readable text for failed assertions. GoogleTest finds a PrintTo
// overload through the namespace of its argument, so each one has to stay in the namespace of the
// type it prints. The intents that wrap a task or a request print their own name and hand the rest
// to the printer of the wrapped type.
inline void PrintTo(const DocumentTask& task, std::ostream* out) {
    // Indexed by the enum's numeric value, so the names must keep the enum's order and cover all
    // its values.
    static constexpr const char* kinds[] = {"Summary", "Translate", "Deadlines", "Question"};
    *out << kinds[static_cast<int>(task.kind)];
    if (!task.language.empty()) {
        *out << " " << task.language;
    }
}

inline void PrintTo(const FocusRequest& request, std::ostream* out) {
    // Stop is tested first, so minutes are not printed for a stop request. A start with 25 minutes
    // prints "Start 25".
    if (request.stop) {
        *out << "Stop";
    } else if (request.minutes) {
        *out << "Start " << *request.minutes;
    } else {
        *out << "Start";
    }
}

namespace intent {
inline void PrintTo(const Chat&, std::ostream* out) { *out << "Chat"; }
inline void PrintTo(const Search& search, std::ostream* out) {
    // Follows the order of the scope enum, as the index is its numeric value.
    static constexpr const char* scopes[] = {"Archive", "Computer", "Both"};
    *out << "Search " << scopes[static_cast<int>(search.scope)];
}
inline void PrintTo(const Reminder&, std::ostream* out) { *out << "Reminder"; }
// The quotes make an empty text or blanks at its ends visible.
inline void PrintTo(const Note& note, std::ostream* out) { *out << "Note \"" << note.text << "\""; }
inline void PrintTo(const Spending&, std::ostream* out) { *out << "Spending"; }
inline void PrintTo(const DocumentQuestion& question, std::ostream* out) {
    *out << "DocumentQuestion ";
    chat::PrintTo(question.task, out);
}
inline void PrintTo(const Focus& focus, std::ostream* out) {
    *out << "Focus ";
    chat::PrintTo(focus.request, out);
}
inline void PrintTo(const Calc&, std::ostream* out) { *out << "Calc"; }
// The mode is printed as its enum number.
inline void PrintTo(const Writing& writing, std::ostream* out) {
    *out << "Writing " << static_cast<int>(writing.mode) << " \"" << writing.text << "\"";
}
inline void PrintTo(const Help&, std::ostream* out) { *out << "Help"; }
}  // namespace intent

}  // namespace brivo::chat
