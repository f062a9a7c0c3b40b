/*
 * Decides whether a date is an Italian national holiday, first against a table of fixed days and
 * then against Easter Sunday and Monday, which are computed from the year. HolidayCalendar keeps
 * the Easter dates of the last year it needed, so a walk through consecutive days computes them
 * once per year. The one-off check builds a fresh calendar on each call.
 */
#include "chat/calc/holidays.h"

#include <array>
#include <utility>

namespace brivo::chat {

namespace {

constexpr std::array<std::pair<int, int>, 10> FIXED_HOLIDAYS = {{
    {1, 1}, {1, 6}, {4, 25}, {5, 1}, {6, 2}, {8, 15}, {11, 1}, {12, 8}, {12, 25}, {12, 26},
}};

bool is_fixed_holiday(const Date& date) {
    for (const auto& [month, day] : FIXED_HOLIDAYS) {
        if (date.month == month && date.day == day) {
            return true;
        }
    }
    // Saint Francis became a national holiday again in 2026.
    return date.month == 10 && date.day == 4 && date.year >= 2026;
}

}  // namespace

Date easter_sunday(int year) {
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    // For 2026, h is 12, l is 2 and m is 0, so the last step divides 128 by 31: month 4, remainder
    // 4, day 5, which is 5 April.
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = ((h + l - 7 * m + 114) % 31) + 1;
    return {year, month, day};
}

bool is_national_holiday(const Date& date) {
    HolidayCalendar calendar;
    return calendar.is_holiday(date);
}

bool HolidayCalendar::is_holiday(const Date& date) {
    if (is_fixed_holiday(date)) {
        return true;
    }
    // known_ marks the first call, when year_ holds no computed year yet.
    if (!known_ || year_ != date.year) {
        year_ = date.year;
        known_ = true;
        easter_ = easter_sunday(date.year);
        easter_monday_ = add_days(easter_, 1);
    }
    return date == easter_ || date == easter_monday_;
}

}  // namespace brivo::chat
