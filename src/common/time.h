// Local dates and times in the archive's text forms: "%Y-%m-%d", "%H:%M", "%Y-%m-%d %H:%M:%S".
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::inline common {

struct Date {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    auto operator<=>(const Date&) const = default;
};

struct TimeOfDay {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    auto operator<=>(const TimeOfDay&) const = default;
};

struct LocalDateTime {
    Date date;
    TimeOfDay time;
    auto operator<=>(const LocalDateTime&) const = default;
};

using SystemTime = std::chrono::system_clock::time_point;

// Local calendar date and time of an instant, through the system's time zone.
LocalDateTime to_local(SystemTime instant);
LocalDateTime local_now();
// The instant of a local date and time (mktime rules for daylight-saving gaps).
SystemTime from_local(const LocalDateTime& local);

std::string format_date(const Date& date);                 // "2026-03-14"
std::string format_time(const TimeOfDay& time);            // "09:05"
std::string format_timestamp(const LocalDateTime& local);  // "2026-03-14 09:05:07"

// Strict readers: exactly the form above (a date is exactly 10 bytes), digits only
// where digits stand, and a real calendar date / a real time.
std::optional<Date> parse_date(std::string_view text);
std::optional<TimeOfDay> parse_time(std::string_view text);  // "HH:MM"
std::optional<LocalDateTime> parse_timestamp(std::string_view text);

bool is_leap_year(int year);
int days_in_month(int year, int month);
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(const Date& date);
Date civil_from_days(int64_t days);
Date add_days(const Date& date, int64_t days);
// 1 = Monday ... 7 = Sunday.
int iso_weekday(const Date& date);

}  // namespace brivo::common
