// Reminders read from a chat message by rules, in Italian and English: the day
// and time phrases ("domani alle 9", "on October 13 at 9pm", "tra mezz'ora",
// "lunedì prossimo di sera") are cut out and the rest is the thing to remember.
// The rules prefer undecided to a guess: the engine then asks the language model
// or the user. Also the helpers the model path shares (the text cleaning, the
// past check, the clock form) and the confirmation written back to the user.
//
// Everything here is pure: the current moment is a parameter.
#pragma once

#include "common/time.h"
#include "text/model_answer_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::chat {

struct ParsedReminder {
    std::string text;                   // 1-300 characters, as the user wrote it
    std::optional<std::uint32_t> time;  // seconds since midnight, whole minutes; none: the whole day
    Date date;
    bool operator==(const ParsedReminder&) const = default;
};

// A reminder, or why none can be stored (PastDate, Empty, Recurring; Invalid
// only from the model path).
using ReminderReading = std::expected<ParsedReminder, text::ModelAnswerError>;

// None: undecided (the rules do not trust their reading).
std::optional<chat::ReminderReading> parse_reminder_phrase(std::string_view message, const LocalDateTime& now);

// Trimmed, trailing , . ! : ; removed, trimmed again, at most 300 characters;
// Empty when nothing is left.
std::expected<std::string, text::ModelAnswerError> finish_reminder_text(std::string_view text);

// PastDate when the date is before today, or today with a time not later than now.
chat::ReminderReading reject_past_reminder(ParsedReminder reminder, const LocalDateTime& now);

// "9:05", "21.30", "09:05": hours up to 23, exactly two digits of minutes up to 59.
std::optional<std::uint32_t> parse_clock_time(std::string_view text);

// "martedì 13 ottobre alle 9:05" / "Tuesday 13 October at 15:30" (no time: the day alone).
std::string reminder_when_text(const ParsedReminder& reminder);
// "Ok: martedì 13 ottobre alle 9:00 — chiamare Lumardi." / "OK: …".
std::string reminder_confirmation(const ParsedReminder& reminder);
inline std::string reminder_confirmation_text(const ParsedReminder& reminder) {
    return reminder_confirmation(reminder);
}

// The text when it has at most n characters, else its first n and "…".
std::string ellipsize(std::string_view text, std::size_t n);
inline std::string cut_chars(std::string_view text, std::size_t n) { return ellipsize(text, n); }

// "%H:%M" of seconds since midnight.
std::string reminder_time_text(std::uint32_t seconds);

}  // namespace brivo::chat
