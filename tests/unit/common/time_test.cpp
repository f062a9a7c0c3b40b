/*
 * Checks the conversions between text, calendar dates, day numbers and local time. The parsers
 * want one exact layout and give no value for the malformed texts here, while the day number
 * counted from 1970-01-01 links dates to instants. The local time tests switch the TZ variable to
 * Rome and restore it afterwards, since the zone is shared by the whole process.
 */
#include "common/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace brivo::inline common {
namespace {

struct DateCase {
    const char* text;
    std::optional<Date> expected;
};

class ParseDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTest, ReadsOnlyExactRealDates) {
    EXPECT_EQ(parse_date(GetParam().text), GetParam().expected) << "\"" << GetParam().text << "\"";
}

// Many refused rows are one step away from a good date: a day past the end of its month, a missing
// or extra byte, another separator, or a sign where a digit belongs, which a lenient number reader
// would accept.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDateTest,
    ::testing::Values(
        DateCase{"2026-03-14", Date{2026, 3, 14}},
        DateCase{"2024-02-29", Date{2024, 2, 29}},   // leap year
        DateCase{"2026-02-29", std::nullopt},        // not a leap year
        DateCase{"1900-02-29", std::nullopt},        // century, not a leap year
        DateCase{"2000-02-29", Date{2000, 2, 29}},   // every 400 years it is
        DateCase{"2026-04-30", Date{2026, 4, 30}},
        DateCase{"2026-04-31", std::nullopt},
        DateCase{"2026-12-31", Date{2026, 12, 31}},
        DateCase{"2026-13-01", std::nullopt},
        DateCase{"2026-00-10", std::nullopt},
        DateCase{"2026-01-00", std::nullopt},
        DateCase{"2026-1-01", std::nullopt},         // 9 bytes
        DateCase{"2026-01-1", std::nullopt},
        DateCase{"2026-01-01 ", std::nullopt},       // 11 bytes
        DateCase{" 2026-01-01", std::nullopt},
        DateCase{"2026/01/01", std::nullopt},
        DateCase{"+026-01-01", std::nullopt},
        DateCase{"2026-+1-01", std::nullopt},
        DateCase{"2026-01-0a", std::nullopt},
        DateCase{"2026-01-\xd9\xa0", std::nullopt},  // 10 bytes ending in ARABIC-INDIC DIGIT ZERO
        DateCase{"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96-01-01", std::nullopt},  // full-width 2026
        DateCase{"", std::nullopt}));

TEST(ParseTimeTest, ReadsHoursAndMinutesOnly) {
    // The text has no seconds, so they come back as 0.
    EXPECT_EQ(parse_time("09:05"), (TimeOfDay{9, 5, 0}));
    EXPECT_EQ(parse_time("00:00"), (TimeOfDay{0, 0, 0}));
    EXPECT_EQ(parse_time("23:59"), (TimeOfDay{23, 59, 0}));
    for (const char* bad : {"24:00", "12:60", "9:05", "09:5", "09:05:00", "09.05", " 9:05", "0a:05"})
        EXPECT_EQ(parse_time(bad), std::nullopt) << bad;
}

TEST(ParseTimestampTest, ReadsTheArchiveForm) {
    EXPECT_EQ(parse_timestamp("2026-03-14 09:05:07"), (LocalDateTime{{2026, 3, 14}, {9, 5, 7}}));
    // The last text has a blank in place of the leading zero and keeps the full 19 bytes, as does
    // the one with the T, so a check of the length alone would let both through.
    for (const char* bad : {"2026-03-14T09:05:07", "2026-03-14 09:05:60", "2026-02-29 10:00:00",
                            "2026-03-14 09:05", "2026-03-14 09:05:07 ", "2026-03-14  9:05:07"})
        EXPECT_EQ(parse_timestamp(bad), std::nullopt) << bad;
}

TEST(FormatTest, ZeroPaddedFields) {
    LocalDateTime t{{2026, 3, 14}, {9, 5, 7}};
    EXPECT_EQ(format_date(t.date), "2026-03-14");
    EXPECT_EQ(format_time(t.time), "09:05");
    EXPECT_EQ(format_timestamp(t), "2026-03-14 09:05:07");
    // The year is padded to four digits, which keeps the text at the 10 bytes that parse_date
    // expects.
    EXPECT_EQ(format_date({5, 1, 2}), "0005-01-02");
}

TEST(CalendarTest, DaysWeekdaysAndMonthLengths) {
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    // 30 years of 365 days make 10950, the leap days of 1972 to 1996 add 7, and January and
    // February 2000 add 31 + 29: 11017.
    EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
    // Days before 1970 have negative numbers. The loop at the end of this test starts at 1900, so
    // its first 25567 days cover them too.
    EXPECT_EQ(days_from_civil({1969, 12, 31}), -1);
    EXPECT_EQ(civil_from_days(11017), (Date{2000, 3, 1}));
    EXPECT_EQ(add_days({2024, 2, 28}, 1), (Date{2024, 2, 29}));
    EXPECT_EQ(add_days({2026, 2, 28}, 1), (Date{2026, 3, 1}));
    EXPECT_EQ(add_days({2026, 12, 31}, 1), (Date{2027, 1, 1}));
    EXPECT_EQ(add_days({2026, 1, 1}, -1), (Date{2025, 12, 31}));
    // Monday is 1 and Sunday 7, unlike tm_wday of the C library, where Sunday is 0.
    EXPECT_EQ(iso_weekday({1970, 1, 1}), 4);   // Thursday
    EXPECT_EQ(iso_weekday({2026, 3, 14}), 6);  // Saturday
    EXPECT_EQ(iso_weekday({2026, 3, 15}), 7);  // Sunday
    EXPECT_EQ(iso_weekday({2026, 3, 16}), 1);  // Monday
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(2026, 2), 28);
    EXPECT_EQ(days_in_month(2026, 11), 30);
    // Every day of four centuries goes there and back.
    for (int64_t d = days_from_civil({1900, 1, 1}); d < days_from_civil({2300, 1, 1}); ++d)
        ASSERT_EQ(days_from_civil(civil_from_days(d)), d);
}

// Local time goes through the system's zone; Rome is one hour ahead of UTC in
// winter and two in summer.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied, because the setenv below may make the pointer from getenv invalid. No value
        // means that TZ was not set, which is not the same as an empty TZ and is restored with
        // unsetenv.
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Rome", 1);
        // Makes the C library take up the new TZ; localtime_r is not required to do this itself,
        // so conversions could go on using the earlier zone.
        tzset();
    }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    // Builds an instant from the day number without going through the zone, so it can serve as the
    // expected value: 11:00 adds 11 * 3600 = 39600 seconds to the start of the day in UTC.
    static SystemTime utc(Date date, int hour, int minute) {
        return SystemTime(std::chrono::seconds(days_from_civil(date) * 86400 + hour * 3600 + minute * 60));
    }
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, WinterAndSummerOffsets) {
    EXPECT_EQ(to_local(utc({2026, 1, 15}, 11, 0)), (LocalDateTime{{2026, 1, 15}, {12, 0, 0}}));
    // 22:30 UTC plus two hours passes midnight, so the date has to move along with the hour.
    EXPECT_EQ(to_local(utc({2026, 7, 15}, 22, 30)), (LocalDateTime{{2026, 7, 16}, {0, 30, 0}}));
    EXPECT_EQ(from_local({{2026, 1, 15}, {12, 0, 0}}), utc({2026, 1, 15}, 11, 0));
    EXPECT_EQ(from_local({{2026, 7, 16}, {0, 30, 0}}), utc({2026, 7, 15}, 22, 30));
}

TEST_F(LocalTimeTest, TimeInTheSpringGapMovesForward) {
    // 2026-03-29 02:30 does not exist in Rome: the clocks jump from 02:00 to 03:00.
    LocalDateTime round_trip = to_local(from_local({{2026, 3, 29}, {2, 30, 0}}));
    // With the winter offset of one hour, 02:30 is 01:30 UTC. The summer offset of two hours
    // already holds at that instant, so it reads back as 03:30.
    EXPECT_EQ(round_trip, (LocalDateTime{{2026, 3, 29}, {3, 30, 0}}));
}

}  // namespace
}  // namespace brivo::common
