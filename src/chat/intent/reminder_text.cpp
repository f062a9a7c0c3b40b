// The reminder's text, its past check, the clock form and the confirmation.

#include "chat/intent/day_words.h"
#include "chat/intent/reminder_phrase.h"
#include "common/text.h"
#include "common/utf8.h"

#include <fmt/core.h>

#include <charconv>

namespace brivo::chat {

namespace {

// Counted in characters by utf8::first_chars, not in bytes, so a two-byte "è" costs one.
constexpr std::size_t kReminderTextLimit = 300;

bool is_trailing_mark(char c) { return c == ',' || c == '.' || c == '!' || c == ':' || c == ';'; }

// Marks and blanks mixed at the end go together: "chiamare Ferlandi !! ." and a
// text of only blanks and dots.
std::string_view without_trailing_marks(std::string_view text) {
    // Each pass either returns or takes at least one mark away, so the loop ends, and the view
    // handed back is already trimmed.
    for (;;) {
        text = utf8::trim(text);
        if (text.empty() || !is_trailing_mark(text.back())) return text;
        while (!text.empty() && is_trailing_mark(text.back())) text.remove_suffix(1);
    }
}

// An unsigned decimal run; a run too long for the type is no number.
std::optional<std::uint32_t> decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit without an error, so the end is compared too: "1a"
    // is refused, not read as 1.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::uint32_t seconds_of(const TimeOfDay& time) {
    return static_cast<std::uint32_t>(time.hour * 3600 + time.minute * 60 + time.second);
}

}  // namespace

std::expected<std::string, text::ModelAnswerError> finish_reminder_text(std::string_view text) {
    const std::string_view cleaned = utf8::trim(without_trailing_marks(utf8::trim(text)));
    if (cleaned.empty()) return std::unexpected(text::ModelAnswerError::empty());
    return std::string(utf8::first_chars(cleaned, kReminderTextLimit));
}

chat::ReminderReading reject_past_reminder(ParsedReminder reminder, const LocalDateTime& now) {
    if (reminder.date < now.date) return std::unexpected(text::ModelAnswerError::past_date());
    // The time counts only for today, and a whole-day reminder for today passes. Seconds matter:
    // at 9:00:30 (32430) a reminder for 9:00 (32400) is past, one for 9:01 (32460) is kept.
    if (reminder.date == now.date && reminder.time && *reminder.time <= seconds_of(now.time)) {
        return std::unexpected(text::ModelAnswerError::past_date());
    }
    return reminder;
}

std::optional<std::uint32_t> parse_clock_time(std::string_view text) {
    text = utf8::trim(text);
    const std::size_t split = text.find_first_of(":.");
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view minutes_part = text.substr(split + 1);
    // The split is at the first separator, so "9:05:00" leaves "05:00" here and is refused, as
    // "9:5" is.
    if (minutes_part.size() != 2) return std::nullopt;
    const auto hours = decimal(text.substr(0, split));
    const auto minutes = decimal(minutes_part);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // "21.30" gives 21 * 3600 + 30 * 60 = 77400; the bounds above keep the result at 86340 or
    // less.
    return *hours * 3600 + *minutes * 60;
}

std::string reminder_time_text(std::uint32_t seconds) {
    return fmt::format("{:02}:{:02}", seconds / 3600, seconds % 3600 / 60);
}

std::string reminder_when_text(const ParsedReminder& reminder) {
    std::string text = format_day(reminder.date);
    if (reminder.time) {
        const bool english = ui_language() == UiLanguage::English;
        // The hour is not padded here, unlike in reminder_time_text: 32700 gives "9:05", not
        // "09:05".
        text += fmt::format(" {} {}:{:02}", english ? "at" : "alle", *reminder.time / 3600, *reminder.time % 3600 / 60);
    }
    return text;
}

std::string reminder_confirmation(const ParsedReminder& reminder) {
    const bool english = ui_language() == UiLanguage::English;
    // The sentence adds its own full stop, so end marks are removed again: a text cut at the limit
    // can end in one.
    const std::string_view text = utf8::trim(without_trailing_marks(utf8::trim(reminder.text)));
    return fmt::format("{} {} — {}.", english ? "OK:" : "Ok:", reminder_when_text(reminder), text);
}

std::string ellipsize(std::string_view text, std::size_t n) {
    // The "…" comes on top of the n characters, so a cut text has n + 1.
    if (utf8::count_chars(text) <= n) return std::string(text);
    return std::string(utf8::first_chars(text, n)) + "…";
}

}  // namespace brivo::chat
