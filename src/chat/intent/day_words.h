// Days, times and small numbers read from chat words, and the day written back.
//
// The readers take words in the chat's normal form (normalize_apostrophes):
// Italian names match only there ("lunedi", never "Lunedì"), English weekday and
// month names match whatever their ASCII case. A position past the end of a word
// list reads as an empty word. Nothing here keeps state or fails.
#pragma once

#include "common/time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::chat {

using ChatWords = std::span<const std::string_view>;

enum class PartOfDay { Morning, Afternoon, Evening, Night };

// Digits (at most three, an ordinal suffix dropped: "21st") or a number word of
// the table (no 13, 14, 16 to 19, 21 to 24 ... in words).
std::optional<std::uint32_t> number_word(std::string_view word);
// 0 Monday ... 6 Sunday.
std::optional<int> weekday_word(std::string_view word);
// 1 January ... 12 December; full names only.
std::optional<int> month_name(std::string_view word);
std::optional<PartOfDay> part_of_day_word(std::string_view word);

struct PartOfDayPhrase {
    PartOfDay part = PartOfDay::Morning;
    std::size_t next = 0;  // the position after the phrase
};
// "di sera", "nel pomeriggio", "in the morning", "at night" ...
std::optional<PartOfDayPhrase> part_of_day_phrase(ChatWords words, std::size_t position);

struct MinutesPhrase {
    std::uint32_t minutes = 0;  // 1-59
    std::size_t taken = 0;      // 1 or 2 words
};
// "un quarto", "mezza", "tre quarti", "20", "dieci minuti" ...
std::optional<MinutesPhrase> minutes_word(ChatWords words, std::size_t position);

struct ClockTime {
    std::uint32_t seconds = 0;  // since midnight
    std::size_t next = 0;       // the position after what was read
};
// An hour already read, finished by "meno <minutes>" or "e <minutes>" at `position`.
std::optional<ClockTime> minutes_after_hour(ChatWords words, std::size_t position, std::uint32_t hour,
                                            std::uint32_t minutes);

// Words that name a repeating period after "ogni", "every", "tutti i" ...
bool is_period_word(std::string_view word);
// "ogni lunedi", "every other day", "tutte le sere", "daily", "fridays" ...
bool is_repeating_request(ChatWords words);

// The numbers between the "/" of "13/10/2026"; none when a part is empty or not
// an unsigned 32-bit decimal number.
std::optional<std::vector<std::uint32_t>> slash_numbers(std::string_view word);

// "martedì 13 ottobre" / "Tuesday 13 October" in the interface language in force
// on this thread.
std::string format_day(const Date& date);
// The month's name as format_day writes it ("ottobre" / "October"), month 1-12.
std::string_view month_display_name(int month);

}  // namespace brivo::chat
