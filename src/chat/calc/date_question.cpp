// Date questions: the word flags first (working days W, how many H, which day D),
// then five forms tried in order, the first that answers ending the question.

#include "chat/calc/date_question.h"

#include "chat/calc/holidays.h"
#include "chat/calc/internal/calc_texts.h"
#include "chat/intent/day_words.h"
#include "common/utf8.h"
#include "text/chat_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace brivo::chat {

namespace {

// Day numbers of the first and last supported dates, both inclusive; shifted() refuses a target
// outside them before turning it back into a date.
const std::int64_t FIRST_DAY = days_from_civil({1, 1, 1});
const std::int64_t LAST_DAY = days_from_civil({9999, 12, 31});

// Past the last word it gives an empty view, so the parsers below can look several words ahead
// without checking the length first.
std::string_view word_at(CalcWords words, std::size_t i) { return i < words.size() ? std::string_view(words[i]) : ""; }

bool is_any(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::find(list, word) != list.end();
}

std::size_t letters(std::string_view word) { return utf8::count_chars(word); }

// The length bounds matter as much as the digit test: they keep what reaches to_int short enough
// for an int, and they tell a four-digit year from a day.
bool is_ascii_digits(std::string_view word, std::size_t min, std::size_t max) {
    return word.size() >= min && word.size() <= max && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and does no overflow check. The longest input its callers let through is six
// digits, so 999999 is the largest result.
int to_int(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// The month is checked before days_in_month is called, so that function is asked only about months
// 1 to 12.
bool is_real_day(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// `days` from `date`, or none when that leaves the supported range.
std::optional<Date> shifted(const Date& date, std::int64_t days) {
    // Working on day numbers lets month ends, year ends and leap days need no handling here.
    const std::int64_t target = days_from_civil(date) + days;
    if (target < FIRST_DAY || target > LAST_DAY) {
        return std::nullopt;
    }
    return civil_from_days(target);
}

// Month steps keep the day when the target month has it, else take its last day.
std::optional<Date> shifted_months(const Date& date, std::int64_t months) {
    // Counts months from year 0, so a step across a year end is plain addition. 31 January 2027
    // plus one month is 2027 * 12 + 0 + 1 = 24325, which splits into year 2027 and remainder 1, so
    // February; the day then drops from 31 to 28.
    const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
    const std::int64_t year = index / 12;
    if (index < 0 || year < 1 || year > 9999) {
        return std::nullopt;
    }
    const int month = static_cast<int>(index % 12) + 1;
    const int y = static_cast<int>(year);
    return Date{y, month, std::min(date.day, days_in_month(y, month))};
}

// Signed: positive when `to` is the later date, zero for the same day. The callers branch on the
// sign.
std::int64_t days_between(const Date& from, const Date& to) { return days_from_civil(to) - days_from_civil(from); }

std::string full_date(const Date& date) { return fmt::format("{} {}", format_day(date), date.year); }

// The weekday name format_day begins with.
std::string weekday_name(const Date& date) {
    // Relies on format_day putting a space after the weekday; without one the whole text would
    // come back.
    const std::string day = format_day(date);
    return day.substr(0, day.find(' '));
}

// Reads the interface language once, when constructed, and keeps the Easter dates of the last year
// asked about. Use one object for a whole walk over days, or Easter is computed again for each of
// them.
class WorkingDays {
public:
    bool is_working(const Date& date) {
        // ISO weekdays run from Monday as 1 to Sunday as 7, so 6 and 7 are the weekend.
        if (iso_weekday(date) >= 6) {
            return false;
        }
        // Only the Italian interface knows the Italian holidays.
        return !italian_ || !holidays_.is_holiday(date);
    }

    // Working days from `first` to `last`, both included.
    std::int64_t count(const Date& first, const Date& last) {
        std::int64_t total = 0;
        // Steps through day numbers and converts each back to a date, because the weekday and
        // holiday tests need one. A `last` before `first` gives 0.
        for (std::int64_t day = days_from_civil(first), end = days_from_civil(last); day <= end; ++day) {
            total += is_working(civil_from_days(day)) ? 1 : 0;
        }
        return total;
    }

private:
    bool italian_ = ui_language() == UiLanguage::Italian;
    HolidayCalendar holidays_;
};

std::string not_exist() { return calc_texts::DATE_DOES_NOT_EXIST.str(); }
std::string too_far() { return calc_texts::TOO_FAR.str(); }
std::string note() { return calc_texts::WORKING_NOTE.str(); }

// The flags are independent and several can be set by one message: "quanti giorni lavorativi
// mancano a natale" sets both working and how_many.
struct Flags {
    bool working = false;   // W
    bool how_many = false;  // H
    bool which_day = false; // D
};

Flags word_flags(CalcWords words) {
    Flags flags;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        const std::string_view next = word_at(words, i + 1);
        // The stem covers the Italian endings (lavorativo, lavorativi, lavorative).
        if ((letters(w) >= 9 && w.starts_with("lavorativ")) || is_any(w, {"business", "workdays", "working"})) {
            flags.working = true;
        }
        // A bare "giorni" or "days" is enough, so "tra 3 giorni che giorno e" sets this flag as
        // well as which_day. That is harmless to the offset form, since days_until gives no answer
        // when it finds neither a marker nor a word for elapsed time.
        if (is_any(w, {"quanti", "quanto", "giorni", "days"}) || (w == "how" && (next == "many" || next == "long"))) {
            flags.how_many = true;
        }
        if (is_any(w, {"quando", "when"}) || (is_any(w, {"che", "quale"}) && is_any(next, {"giorno", "data"})) ||
            (w == "what" && is_any(next, {"day", "date"})) || (w == "which" && next == "day") ||
            (w == "what's" && next == "the")) {
            flags.which_day = true;
        }
    }
    return flags;
}

// Exactly four digits, so a day or a small count after a date is not taken for its year.
std::optional<int> year_word(std::string_view word) {
    return is_ascii_digits(word, 4, 4) ? std::optional(to_int(word)) : std::nullopt;
}

// The date of a holiday that moves with Easter, this year's or the next (the
// previous with `prefer_past`).
std::optional<Date> easter_date(const Date& today, bool monday, bool prefer_past) {
    // The range check comes first because the neighbouring year can fall outside 1 to 9999 when
    // today is in the first or last supported year.
    const auto in_year = [monday](int year) -> std::optional<Date> {
        if (year < 1 || year > 9999) {
            return std::nullopt;
        }
        const Date sunday = easter_sunday(year);
        return monday ? shifted(sunday, 1) : std::optional(sunday);
    };
    const std::optional<Date> this_year = in_year(today.year);
    // A feast that falls today counts in both directions. On 10 May 2026 Easter (5 April) has gone
    // by, so the forward reading moves on to 2027 while prefer_past keeps 2026.
    if (this_year && (prefer_past ? *this_year <= today : *this_year >= today)) {
        return this_year;
    }
    return in_year(today.year + (prefer_past ? -1 : 1));
}

// Two levels of absence: no Phrase means the words are not a date, while a Phrase without a date
// means they are one but it could not be resolved. The callers turn the second case into an
// answer, so the two must stay apart.
struct Phrase {
    std::optional<Date> date;
    std::size_t next = 0;
};

// Needs p to be a valid index, which the loop in read_date ensures. Words relative to today ignore
// prefer_past; the named feasts follow it.
std::optional<Phrase> fixed_date_at(CalcWords words, std::size_t p, const Date& today, bool prefer_past) {
    const std::string_view w = words[p];
    const std::string_view next = word_at(words, p + 1);
    const auto nearest = [&](int month, int day) {
        return Phrase{resolve_day_month(today, month, day, std::nullopt, prefer_past), p + 1};
    };
    if (is_any(w, {"oggi", "today", "now"})) {
        return Phrase{today, p + 1};
    }
    if (is_any(w, {"ieri", "yesterday"})) {
        return Phrase{shifted(today, -1), p + 1};
    }
    if (is_any(w, {"domani", "tomorrow"})) {
        return Phrase{shifted(today, 1), p + 1};
    }
    if (w == "dopodomani") {
        return Phrase{shifted(today, 2), p + 1};
    }
    // Takes two words, so `next` must move by two or the following read would start on "year".
    if (w == "new" && is_any(next, {"year", "years"})) {
        return Phrase{resolve_day_month(today, 1, 1, std::nullopt, prefer_past), p + 2};
    }
    if (is_any(w, {"natale", "christmas", "xmas"})) {
        return nearest(12, 25);
    }
    if (w == "capodanno") {
        return nearest(1, 1);
    }
    if (is_any(w, {"befana", "epifania", "epiphany"})) {
        return nearest(1, 6);
    }
    if (w == "ferragosto") {
        return nearest(8, 15);
    }
    if (w == "halloween") {
        return nearest(10, 31);
    }
    if (is_any(w, {"pasqua", "easter", "pasquetta"})) {
        // "easter monday" is the two-word form of "pasquetta": both ask for the day after Easter
        // Sunday, but only the first uses up a second word.
        const bool monday_word = next == "monday";
        return Phrase{easter_date(today, w == "pasquetta" || monday_word, prefer_past), p + (monday_word ? 2 : 1)};
    }
    return std::nullopt;
}

// Splits the word at each slash and reads the parts as day, month and optional year, so "13/10" is
// 13 October. A part that is empty, longer than four digits or not numeric means the word is no
// date at all.
std::optional<Phrase> slash_date_at(std::string_view word, std::size_t p, const Date& today, bool prefer_past) {
    std::vector<int> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = word.find('/', from);
        const std::string_view part = word.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        if (!is_ascii_digits(part, 1, 4)) {
            return std::nullopt;
        }
        parts.push_back(to_int(part));
        if (slash == std::string_view::npos) {
            break;
        }
        from = slash + 1;
    }
    if (parts.size() == 2) {
        return Phrase{resolve_day_month(today, parts[1], parts[0], std::nullopt, prefer_past), p + 1};
    }
    if (parts.size() == 3) {
        // A year below 100 is placed in the 2000s: "1/12/27" becomes 1 December 2027, while
        // "1/12/1999" keeps its year.
        const int year = parts[2] < 100 ? 2000 + parts[2] : parts[2];
        return Phrase{resolve_day_month(today, parts[1], parts[0], year, prefer_past), p + 1};
    }
    // A single part cannot occur, since the caller has already seen a slash; this is the case of
    // four parts or more.
    return std::nullopt;
}

// Tries the readings of the words at p from the most specific to the loosest. A number alone is
// not a date: it needs a month next to it, or one shared with a second day.
std::optional<Phrase> date_at(CalcWords words, std::size_t p, const Date& today, bool prefer_past) {
    if (auto fixed = fixed_date_at(words, p, today, prefer_past)) {
        return fixed;
    }
    const std::string_view w = words[p];
    // A word with a slash is settled here, whether or not it proves to be a date; the forms below
    // would not match it.
    if (w.find('/') != std::string_view::npos) {
        return slash_date_at(w, p, today, prefer_past);
    }
    // Month first: "dicembre 8", "december 8 2027".
    if (const auto month = month_word(w)) {
        // A month with no day after it falls through to the day-first reading, which then rejects
        // it because a month name is not a day number.
        if (const auto day = day_number(word_at(words, p + 1))) {
            if (const auto year = year_word(word_at(words, p + 2))) {
                return Phrase{resolve_day_month(today, *month, *day, year, prefer_past), p + 3};
            }
            return Phrase{resolve_day_month(today, *month, *day, std::nullopt, prefer_past), p + 2};
        }
    }
    // Day first: "8 dicembre", "8th of december 2027", "dal 3 al 10 marzo".
    const std::optional<int> day = w == "primo" ? std::optional(1) : day_number(w);
    if (!day) {
        return std::nullopt;
    }
    // Skips the "of" in "8th of december", so the month and the year after it are looked up one
    // word further on.
    const std::size_t month_at = word_at(words, p + 1) == "of" ? p + 2 : p + 1;
    if (const auto month = month_word(word_at(words, month_at))) {
        if (const auto year = year_word(word_at(words, month_at + 1))) {
            return Phrase{resolve_day_month(today, *month, *day, year, prefer_past), month_at + 2};
        }
        return Phrase{resolve_day_month(today, *month, *day, std::nullopt, prefer_past), month_at + 1};
    }
    // The first day of a range has no month beside it and borrows the one after the second day. In
    // "dal 3 al 10 marzo 2027" the word "3" finds "al", "10", "marzo" and "2027", giving 3 March
    // 2027.
    if (is_any(word_at(words, p + 1), {"a", "e", "and", "al", "to"}) && day_number(word_at(words, p + 2))) {
        if (const auto month = month_word(word_at(words, p + 3))) {
            // The phrase ends after the first day, so the next read finds the second.
            return Phrase{resolve_day_month(today, *month, *day, year_word(word_at(words, p + 4)), prefer_past), p + 1};
        }
    }
    return std::nullopt;
}

// The order is used as an index into ONE and MANY in unit_text and LIMITS in calendar_offset; a
// new or moved unit must be changed in all three.
enum class Unit { Days, Weeks, Months, Years };

std::optional<Unit> unit_word(std::string_view word) {
    if (is_any(word, {"gg", "day", "days", "giorno", "giorni"})) {
        return Unit::Days;
    }
    if (is_any(word, {"week", "weeks", "settimana", "settimane"})) {
        return Unit::Weeks;
    }
    if (is_any(word, {"mese", "mesi", "month", "months"})) {
        return Unit::Months;
    }
    if (is_any(word, {"anno", "anni", "year", "years"})) {
        return Unit::Years;
    }
    return std::nullopt;
}

// A distance such as "3 settimane" or "5 giorni lavorativi fa". The count carries no direction;
// `back` holds that.
struct Offset {
    std::int64_t count = 0;
    Unit unit = Unit::Days;
    bool working = false;
    bool back = false;
    std::size_t next = 0;  // the first word after the phrase
};

// Finds the first number that has a unit after it. Numbers without one, such as the 8 of "8
// dicembre", are passed over and the search goes on.
std::optional<Offset> find_offset(CalcWords words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (w == "+" || w == "-") {
            continue;
        }
        std::optional<std::int64_t> count;
        // Six digits at most, so to_int cannot overflow.
        if (is_ascii_digits(w, 1, 6)) {
            count = to_int(w);
        } else if (const auto number = number_word(w)) {
            count = *number;
        }
        if (!count) {
            continue;
        }
        std::size_t j = i + 1;
        // English puts the word before the unit ("3 working days"), and it is accepted only with
        // days: "3 business weeks" is not an offset.
        const bool working_word = is_any(word_at(words, j), {"work", "business", "working"});
        if (working_word) {
            ++j;
        }
        const std::optional<Unit> unit = unit_word(word_at(words, j));
        if (!unit || (working_word && *unit != Unit::Days)) {
            continue;
        }
        Offset offset{*count, *unit, working_word, false, j + 1};
        const std::string_view after = word_at(words, offset.next);
        // Italian puts the adjective after the unit. It has to be stepped over before the test for
        // "fa": in "3 giorni lavorativi fa" `next` goes from 2 to 3, and word 3 is "fa".
        if (*unit == Unit::Days && letters(after) >= 9 && after.starts_with("lavorativ")) {
            offset.working = true;
            ++offset.next;
        }
        offset.back = is_any(word_at(words, offset.next), {"fa", "ago"});
        return offset;
    }
    return std::nullopt;
}

std::string unit_text(std::int64_t n, Unit unit) {
    static constexpr std::array<TextPair, 4> ONE = {{{"giorno", "day"}, {"settimana", "week"}, {"mese", "month"}, {"anno", "year"}}};
    static constexpr std::array<TextPair, 4> MANY = {{{"giorni", "days"}, {"settimane", "weeks"}, {"mesi", "months"}, {"anni", "years"}}};
    const auto index = static_cast<std::size_t>(unit);
    // Only 1 takes the singular; 0 is written with the plural.
    return fmt::format("{} {}", n, (n == 1 ? ONE[index] : MANY[index]).str());
}

// Form 1: days until a date, or since one.
std::optional<std::string> days_until(CalcWords words, const Date& today, const Flags& flags) {
    // Read only to learn where the first date starts, which decides below whether a "to" leads to
    // a target date or joins two dates.
    const std::optional<DateReading> first = read_date(words, 0, today, false);
    std::optional<std::size_t> marker;
    for (std::size_t i = 0; i < words.size() && !marker; ++i) {
        const std::string_view w = words[i];
        const bool before_first = !first || i < first->start;
        // "how many days to christmas" has "to" before the first date, so it marks a target. In
        // "days from 3 march to 10 march" it comes after one, so it is no marker and the question
        // is left to between_dates. The other words are markers wherever they stand.
        if ((is_any(w, {"to", "before"}) && before_first) || is_any(w, {"till", "until", "manca", "mancano"})) {
            marker = i;
        }
    }
    if (marker) {
        // Reading starts after the marker, so a date mentioned earlier is ignored. With no date
        // there, control falls through to the test for elapsed time.
        if (const std::optional<DateReading> target = read_date(words, *marker + 1, today, false)) {
            if (!target->date) {
                return not_exist();
            }
            const Date& date = *target->date;
            const std::int64_t t = days_between(today, date);
            // A date without a year resolves to today or later, so this case needs a written year
            // or a word such as "ieri".
            if (t < 0) {
                return fill(calc_texts::ALREADY_PASSED, text::capitalize_first(date_with_article(date)), days_text(-t));
            }
            if (t == 0) {
                return fill(calc_texts::IS_TODAY, full_date(date));
            }
            // Tested before the one-day case, so that a question about working days until tomorrow
            // still gets a working-day count.
            if (flags.working) {
                // Today is left out and the target included, as the sentence says. Since t is
                // positive, tomorrow is no later than `date` and so lies in the supported range,
                // which is why the optional can be dereferenced.
                const std::int64_t count = WorkingDays().count(*shifted(today, 1), date);
                return fill(calc_texts::WORKING_UNTIL, full_date(date), working_days_text(count), note());
            }
            if (t == 1) {
                return fill(calc_texts::TOMORROW, full_date(date));
            }
            return fill(calc_texts::DAYS_TO_GO, t, full_date(date));
        }
    }
    // The stems cover the Italian endings, such as passato and passati or trascorso and trascorsi.
    const bool since = std::ranges::any_of(words, [](std::string_view w) {
        return (letters(w) >= 6 && w.starts_with("passat")) || (letters(w) >= 8 && w.starts_with("trascors")) ||
               w == "passed" || w == "since";
    });
    if (!since) {
        return std::nullopt;
    }
    // Read again with prefer_past, because an elapsed time needs the latest occurrence: on 10
    // January 2027 "natale" now means 25 December 2026, 16 days earlier.
    const std::optional<DateReading> past = read_date(words, 0, today, true);
    if (!past) {
        return std::nullopt;
    }
    if (!past->date) {
        return not_exist();
    }
    const Date& date = *past->date;
    const std::int64_t e = days_between(date, today);
    if (e == 0) {
        return fill(calc_texts::IS_TODAY, full_date(date));
    }
    // Reached when the date has a written year or is a word such as "domani", which prefer_past
    // does not move.
    if (e < 0) {
        return fill(calc_texts::NOT_YET, text::capitalize_first(date_with_article(date)), days_text(-e));
    }
    if (e == 1) {
        return fill(calc_texts::ONE_DAY_PASSED, full_date(date));
    }
    return fill(calc_texts::DAYS_PASSED, e, full_date(date));
}

std::string working_offset(CalcWords words, const Date& today, const Offset& offset) {
    // The loop below goes one day at a time, so this limit also bounds its work.
    if (offset.count > 5000) {
        return too_far();
    }
    Date start = today;
    bool from_today = true;
    // Only a forward count can start from a given date, and only from one after the offset phrase;
    // a count with "fa" or "ago" starts today.
    if (!offset.back) {
        if (const std::optional<DateReading> from = read_date(words, offset.next, today, false)) {
            if (!from->date) {
                return not_exist();
            }
            start = *from->date;
            from_today = false;
        }
    }
    WorkingDays working;
    Date day = start;
    // Steps first and tests afterwards, so the start day is not counted. Three working days from
    // Friday 6 March 2026 pass over Saturday and Sunday and count the 9th, 10th and 11th, ending
    // on Wednesday. A count of 0 leaves the start day as the answer.
    for (std::int64_t counted = 0; counted < offset.count;) {
        const std::optional<Date> step = shifted(day, offset.back ? -1 : 1);
        if (!step) {
            return too_far();
        }
        day = *step;
        counted += working.is_working(day) ? 1 : 0;
    }
    if (offset.back) {
        return fill(calc_texts::WORKING_BACKWARD, working_days_text(offset.count), full_date(day), note());
    }
    const std::string from =
        from_today ? calc_texts::FROM_TODAY.str() : fill(calc_texts::FROM_DAY, full_date(start));
    return fill(calc_texts::WORKING_FORWARD, text::capitalize_first(working_days_text(offset.count)), from, full_date(day), note());
}

std::string calendar_offset(const Date& today, const Offset& offset) {
    // Largest count for days, weeks, months and years, in the order of Unit; each comes to roughly
    // a century. A count equal to its limit is still accepted.
    static constexpr std::array<std::int64_t, 4> LIMITS = {36600, 5228, 1220, 101};
    if (offset.count > LIMITS[static_cast<std::size_t>(offset.unit)]) {
        return too_far();
    }
    const std::int64_t n = offset.back ? -offset.count : offset.count;
    std::optional<Date> result;
    switch (offset.unit) {
        case Unit::Days: result = shifted(today, n); break;
        case Unit::Weeks: result = shifted(today, 7 * n); break;
        case Unit::Months: result = shifted_months(today, n); break;
        // Years go through the month step to get its end-of-month rule: 29 February 2028 plus one
        // year is 28 February 2029.
        case Unit::Years: result = shifted_months(today, 12 * n); break;
    }
    if (!result) {
        return too_far();
    }
    // Uses the count without its sign, because the sentence itself says whether the date lies
    // ahead or behind.
    const std::string units = unit_text(offset.count, offset.unit);
    if (offset.back) {
        return fill(calc_texts::OFFSET_BACKWARD, text::capitalize_first(units), full_date(*result));
    }
    return fill(calc_texts::OFFSET_FORWARD, units, full_date(*result));
}

// Form 3: the days between two dates.
std::optional<std::string> between_dates(CalcWords words, const Date& today, const Flags& flags) {
    const std::optional<DateReading> first = read_date(words, 0, today, false);
    if (!first) {
        return std::nullopt;
    }
    // Starts at the first word after the first phrase. For "dal 3 al 10 marzo" that is "al", which
    // lets this read find the 10th.
    const std::optional<DateReading> second = read_date(words, first->next, today, false);
    if (!second) {
        return std::nullopt;
    }
    if (!first->date || !second->date) {
        return not_exist();
    }
    // The dates may be given in either order; sorting them keeps the count from going negative.
    const Date earlier = std::min(*first->date, *second->date);
    const Date later = std::max(*first->date, *second->date);
    if (flags.working) {
        // Both ends are counted here, while the plain answer below is a difference. From 3 to 10
        // March 2026 there are 6 working days but 7 days between the dates.
        const std::int64_t count = WorkingDays().count(earlier, later);
        return fill(calc_texts::BETWEEN_WORKING, full_date(earlier), full_date(later), working_days_text(count), note());
    }
    return fill(calc_texts::BETWEEN, full_date(earlier), full_date(later), days_text(days_between(earlier, later)));
}

// Form 4: the weekday of a date.
std::optional<std::string> weekday_of(CalcWords words, const Date& today) {
    // A verb in the past makes a date without a year the latest one instead of the next. It
    // affects only the reading: the verb of the answer follows from comparing the date with today.
    const bool past = std::ranges::any_of(words, [](std::string_view w) {
        return is_any(w, {"era", "cadeva", "fu", "caduto", "was"});
    });
    const std::optional<DateReading> reading = read_date(words, 0, today, past);
    if (!reading) {
        return std::nullopt;
    }
    if (!reading->date) {
        return not_exist();
    }
    const Date& date = *reading->date;
    if (date == today) {
        return fill(calc_texts::TODAY_IS, full_date(date));
    }
    const bool before = date < today;
    if (ui_language() == UiLanguage::Italian) {
        return fmt::format("{} {} {}.", text::capitalize_first(date_with_article(date)), before ? "era" : "è", weekday_name(date));
    }
    return fmt::format("{} {} a {}.", date_with_article(date), before ? "was" : "is", weekday_name(date));
}

}  // namespace

// Tries the full names first and then the short English ones, whose position in the array plus one
// is the month number.
std::optional<int> month_word(std::string_view word) {
    if (const std::optional<int> month = month_name(word)) {
        return month;
    }
    static constexpr std::array<std::string_view, 12> SHORT = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < SHORT.size(); ++i) {
        if (word == SHORT[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    return word == "sept" ? std::optional(9) : std::nullopt;
}

// Checks the shape, not the range: "45" gives 45, and resolve_day_month then finds no such date,
// so the user hears that the date does not exist.
std::optional<int> day_number(std::string_view word) {
    std::size_t digits = 0;
    // Stops at the third digit, which is enough to tell that the number is too long; "2027" is
    // therefore never a day.
    while (digits < word.size() && digits < 3 && word[digits] >= '0' && word[digits] <= '9') {
        ++digits;
    }
    if (digits < 1 || digits > 2) {
        return std::nullopt;
    }
    const std::string_view suffix = word.substr(digits);
    if (!suffix.empty() && !is_any(suffix, {"st", "nd", "rd", "th"})) {
        return std::nullopt;
    }
    return to_int(word.substr(0, digits));
}

std::optional<Date> resolve_day_month(const Date& today, int month, int day, std::optional<int> year,
                                      bool prefer_past) {
    // Rejects what no month could hold. A day missing only from some months or years, such as 31
    // April, is left to is_real_day.
    if (day < 1 || day > 31 || month < 1 || month > 12) {
        return std::nullopt;
    }
    if (year) {
        return is_real_day(*year, month, day) ? std::optional(Date{*year, month, day}) : std::nullopt;
    }
    // Eight steps suffice for 29 February, whose longest gap is eight years, around a century year
    // that is not a leap year. From 10 March 2026 it skips 2026 and 2027 and returns 2028. A day
    // such as 31 April fails in each year and ends as none.
    for (int k = 0; k <= 8; ++k) {
        const int y = today.year + (prefer_past ? -k : k);
        if (!is_real_day(y, month, day)) {
            continue;
        }
        const Date date{y, month, day};
        // Only the current year needs comparing with today; any other year already lies on the
        // wanted side.
        if (k > 0 || (prefer_past ? date <= today : date >= today)) {
            return date;
        }
    }
    return std::nullopt;
}

// Stops at the first phrase recognised, even when its date does not exist, so that a mistyped date
// is reported instead of skipped. A `start` past the end gives none.
std::optional<DateReading> read_date(CalcWords words, std::size_t start, const Date& today, bool prefer_past) {
    for (std::size_t p = start; p < words.size(); ++p) {
        if (const std::optional<Phrase> phrase = date_at(words, p, today, prefer_past)) {
            return DateReading{p, phrase->date, phrase->next};
        }
    }
    return std::nullopt;
}

std::string date_with_article(const Date& date) {
    const std::string_view month = month_display_name(date.month);
    if (ui_language() != UiLanguage::Italian) {
        return fmt::format("{} {} {}", date.day, month, date.year);
    }
    if (date.day == 1) {
        return fmt::format("il 1° {} {}", month, date.year);
    }
    // The Italian names of 8 and 11 (otto, undici) begin with a vowel, so the article is elided.
    if (date.day == 8 || date.day == 11) {
        return fmt::format("l'{} {} {}", date.day, month, date.year);
    }
    return fmt::format("il {} {} {}", date.day, month, date.year);
}

// One has its own text because it takes the singular; 0 uses the plural.
std::string days_text(std::int64_t days) {
    return days == 1 ? calc_texts::ONE_DAY.str() : fill(calc_texts::DAYS, days);
}

std::string working_days_text(std::int64_t days) {
    return days == 1 ? calc_texts::ONE_WORKING_DAY.str() : fill(calc_texts::WORKING_DAYS, days);
}

// Order matters, because the forms overlap. Counts up to or since a date come first, then offsets,
// then the gap between two dates, then the weekday. "tra 3 giorni che giorno e" sets how_many and
// which_day: days_until finds nothing, find_offset returns 3 days, and calendar_offset answers.
std::optional<std::string> date_question(CalcWords words, const Date& today) {
    const Flags flags = word_flags(words);
    if (flags.how_many) {
        if (auto answer = days_until(words, today, flags)) {
            return answer;
        }
    }
    if (const std::optional<Offset> offset = find_offset(words)) {
        // A working-day offset is answered even without a word asking for the day; a plain one
        // needs which_day, otherwise the later forms still get their turn.
        if (offset->working) {
            return working_offset(words, today, *offset);
        }
        if (flags.which_day) {
            return calendar_offset(today, *offset);
        }
    }
    if (flags.how_many) {
        if (auto answer = between_dates(words, today, flags)) {
            return answer;
        }
    }
    if (flags.which_day) {
        return weekday_of(words, today);
    }
    return std::nullopt;
}

}  // namespace brivo::chat
