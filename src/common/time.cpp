// Local dates and times. GCC 12 has no chrono time zones, so the system's zone is
// reached through localtime_r and mktime.
#include "common/time.h"

#include <fmt/core.h>

#include <ctime>

namespace brivo::inline common {
namespace {

// Reads `count` ASCII digits at `at`; any other byte (a sign, a space, a digit of
// another script) fails.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // There is no bounds check here: callers must have made sure that `at + count` lies within the
    // text.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<Date> parse_date_at(std::string_view text, std::size_t at) {
    // The ten bytes from `at` must exist. Dashes stand at offsets 4 and 7, between the digit
    // groups read below.
    if (text[at + 4] != '-' || text[at + 7] != '-') return std::nullopt;
    auto year = digits(text, at, 4);
    auto month = digits(text, at + 5, 2);
    auto day = digits(text, at + 8, 2);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12) return std::nullopt;
    // The limit depends on the year: 2024-02-29 passes, while 2023-02-29 fails because that
    // February has 28 days.
    if (*day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    return Date{*year, *month, *day};
}

// Needs five readable bytes from `at`, or eight with seconds. Without them the second stays 0.
std::optional<TimeOfDay> parse_clock_at(std::string_view text, std::size_t at, bool with_seconds) {
    if (text[at + 2] != ':') return std::nullopt;
    auto hour = digits(text, at, 2);
    auto minute = digits(text, at + 3, 2);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    TimeOfDay time{*hour, *minute, 0};
    if (with_seconds) {
        if (text[at + 5] != ':') return std::nullopt;
        auto second = digits(text, at + 6, 2);
        if (!second || *second > 59) return std::nullopt;
        time.second = *second;
    }
    return time;
}

}  // namespace

LocalDateTime to_local(SystemTime instant) {
    // Floor rounds down for instants before 1970 too: half a second before the epoch becomes -1,
    // not 0, so it stays in the earlier second.
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(instant));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // The C structure counts years from 1900 and months from 0.
    return LocalDateTime{Date{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
                         TimeOfDay{parts.tm_hour, parts.tm_min, parts.tm_sec}};
}

LocalDateTime local_now() {
    return to_local(std::chrono::system_clock::now());
}

// Undoes the offsets applied in to_local. mktime also carries fields beyond their range, so
// January 32 becomes February 1.
SystemTime from_local(const LocalDateTime& local) {
    std::tm parts{};
    parts.tm_year = local.date.year - 1900;
    parts.tm_mon = local.date.month - 1;
    parts.tm_mday = local.date.day;
    parts.tm_hour = local.time.hour;
    parts.tm_min = local.time.minute;
    parts.tm_sec = local.time.second;
    parts.tm_isdst = -1;  // let the zone decide, as for any wall-clock time
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

std::string format_date(const Date& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string format_time(const TimeOfDay& time) {
    return fmt::format("{:02}:{:02}", time.hour, time.minute);
}

std::string format_timestamp(const LocalDateTime& local) {
    return fmt::format("{} {:02}:{:02}:{:02}", format_date(local.date), local.time.hour,
                       local.time.minute, local.time.second);
}

std::optional<Date> parse_date(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    return parse_date_at(text, 0);
}

std::optional<TimeOfDay> parse_time(std::string_view text) {
    if (text.size() != 5) return std::nullopt;
    return parse_clock_at(text, 0, false);
}

std::optional<LocalDateTime> parse_timestamp(std::string_view text) {
    // The exact length keeps both readers in bounds: the date takes bytes 0 to 9, the clock bytes
    // 11 to 18.
    if (text.size() != 19 || text[10] != ' ') return std::nullopt;
    auto date = parse_date_at(text, 0);
    auto time = parse_clock_at(text, 11, true);
    if (!date || !time) return std::nullopt;
    return LocalDateTime{*date, *time};
}

bool is_leap_year(int year) {
    // Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index below; 0 days means there is no such month.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[month - 1];
}

// Howard Hinnant's civil calendar algorithms (eras of 400 years from March 1st).
int64_t days_from_civil(const Date& date) {
    // Years are counted from March so that the leap day comes last. January and February belong to
    // the previous year: 2024-02-29 has y = 2023.
    int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Integer division truncates towards zero, so negative years are shifted to round down: y = -1
    // gives era -1 and year 399 of that era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t year_of_era = y - era * 400;
    int64_t m = date.month;
    // The 153 days of five months from March spread the 30 and 31 day lengths: April 1 gives (153
    // + 2) / 5 = 31.
    int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01, which therefore
    // gives 0.
    return era * 146097 + day_of_era - 719468;
}

Date civil_from_days(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    // Leap days are taken out before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1
    // = 145999, which gives year 399 and not 400.
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March here: day 306 gives 10, which becomes January, and the day formula
    // then gives 1.
    int64_t mp = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return Date{static_cast<int>(year), month, day};
}

Date add_days(const Date& date, int64_t days) {
    // Going through the day number handles month ends, leap years and negative steps alike.
    return civil_from_days(days_from_civil(date) + days);
}

int iso_weekday(const Date& date) {
    // 1970-01-01 was a Thursday.
    int64_t days = days_from_civil(date);
    // Day 0 gives 3 + 1 = 4, Thursday. The second modulo corrects negative remainders: day -4
    // gives -1, then 6, then 7, Sunday.
    return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
}

}  // namespace brivo::common
