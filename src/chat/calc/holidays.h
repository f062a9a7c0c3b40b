// The Italian national holidays, which the Italian working-day counts skip.
#pragma once

#include "common/time.h"

namespace brivo::chat {

// Easter Sunday of a Gregorian year (the anonymous Gregorian computation).
Date easter_sunday(int year);

// 1 and 6 January, 25 April, 1 May, 2 June, 15 August, 4 October (from 2026 on),
// 1 November, 8, 25 and 26 December, Easter Sunday and Easter Monday.
bool is_national_holiday(const Date& date);

// is_national_holiday with Easter computed once per year, for counts that walk
// many days.
class HolidayCalendar {
public:
    bool is_holiday(const Date& date);

private:
    int year_ = 0;
    bool known_ = false;
    Date easter_;
    Date easter_monday_;
};

}  // namespace brivo::chat
