// How the chat tests print reminder readings in failure messages.
#pragma once

#include "chat/intent/reminder_phrase.h"

#include <ostream>

namespace brivo::chat {

inline void PrintTo(const ParsedReminder& reminder, std::ostream* out) {
    *out << format_date(reminder.date) << " " << (reminder.time ? reminder_time_text(*reminder.time) : "--:--")
         << " \"" << reminder.text << "\"";
}
inline void PrintTo(const text::ModelAnswerError& error, std::ostream* out) { *out << error.text(); }

}  // namespace brivo::chat
