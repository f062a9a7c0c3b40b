// Questions about dates, answered without the model: days until or since a date,
// working days ahead or between two dates, the date a distance from today, and
// the weekday of a date. Working days skip weekends and, in the Italian
// interface, the national holidays.
//
// Dates are proleptic Gregorian from 0001-01-01 to 9999-12-31; a result outside
// that range is answered as too far.
#pragma once

#include "common/time.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::chat {

// The calculator's word list: lower-case, accent-free words in message order.
using CalcWords = std::span<const std::string>;

// The answer in the interface language, or none when the words ask no date
// question this knows.
std::optional<std::string> date_question(CalcWords words, const Date& today);

struct DateReading {
    std::size_t start = 0;    // the word where the date phrase begins
    std::optional<Date> date;  // none: a day that does not exist
    std::size_t next = 0;     // the first word after the phrase
};

// The first date phrase at or after `start`: "oggi", "natale", "pasquetta",
// "13/10", "1/12/2027", "dicembre 8", "8 dicembre 2027", "dal 3 al 10 marzo" ...
// `prefer_past` makes a date without a year the latest one not after today.
std::optional<DateReading> read_date(CalcWords words, std::size_t start, const Date& today, bool prefer_past);

// A day and month in the given year, or the nearest one from today (up to 8
// years away); none when it does not exist.
std::optional<Date> resolve_day_month(const Date& today, int month, int day, std::optional<int> year,
                                      bool prefer_past);

// Full month names in either language and "jan" ... "dec", "sept".
std::optional<int> month_word(std::string_view word);
// One or two digits, an ordinal suffix allowed ("21st").
std::optional<int> day_number(std::string_view word);

// "il 25 dicembre 2026", "l'8 dicembre 2026", "il 1° maggio 2026" / "25 December 2026".
std::string date_with_article(const Date& date);
std::string days_text(std::int64_t days);          // "1 giorno", "3 giorni" / "1 day", "3 days"
std::string working_days_text(std::int64_t days);  // "1 giorno lavorativo" ...

}  // namespace brivo::chat
