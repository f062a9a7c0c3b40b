// The reminder phrase parser against a fixed "now" (Wednesday 7 October 2026,
// 10:30), in Italian and English, with the helpers it shares with the model path.
#include "chat/intent/reminder_phrase.h"

#include "common/text.h"
#include "reminder_printing.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brivo::chat {

namespace {

// Most expected dates below depend on both the weekday and the half hour. Changing this value
// means working the tables out again.
constexpr LocalDateTime kNow{{2026, 10, 7}, {10, 30, 0}};

using Reading = std::optional<ReminderReading>;
// The outer optional is empty when the phrase parser cannot decide. That differs from refused(),
// where it understood the phrase and found it unacceptable.
constexpr std::nullopt_t UNDECIDED = std::nullopt;

// Gives seconds after midnight, the unit of a reminder's time: at(9, 45) is 32400 + 2700 = 35100.
std::uint32_t at(int hour, int minute = 0) { return std::uint32_t(hour * 3600 + minute * 60); }

// The year comes last so that rows can leave it out. It has to be given when a date rolls over, as
// "il 5 ottobre" does: that day has passed in 2026, so 2027 is expected.
Reading on(int month, int day, std::optional<std::uint32_t> time, std::string text, int year = 2026) {
    return ReminderReading(ParsedReminder{std::move(text), time, Date{year, month, day}});
}
Reading refused(text::ModelAnswerError error) { return ReminderReading(std::unexpected(std::move(error))); }

// Rows that leave out the last field run at kNow, and the others bring their own clock.
struct Case {
    std::string message;
    Reading expected;
    LocalDateTime now = kNow;
};

// Failures are reported from this one line, so the message and its clock are printed to identify
// the row. A failed row does not stop the ones after it.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(parse_reminder_phrase(c.message, c.now), c.expected)
            << "\"" << c.message << "\" at " << format_timestamp(c.now);
    }
}

// The parser is tested under both interface languages, and the setting outlives a test. The
// destructor restores Italian however the test ends.
class ReminderPhrase : public ::testing::Test {
protected:
    ~ReminderPhrase() override { set_ui_language(UiLanguage::Italian); }
};

// An explicit year or "oggi" fixes the day, so a moment already gone is refused as past. Without
// them the reading moves forward: "mercoledì", said on a Wednesday, means the 14th. Dates are read
// day first, so "10/11" is 10 November. A phrase that leaves a doubtful number in the text, like
// "3 mele", is undecided, while "2 kg" is accepted as part of the text.
TEST_F(ReminderPhrase, ItalianDaysAndTimes) {
    set_ui_language(UiLanguage::Italian);
    // At 21:00 the 20:00 meant by "stasera" is over, so the same sentence that gives today at
    // 10:30 must give tomorrow.
    const LocalDateTime evening{{2026, 10, 7}, {21, 0, 0}};
    // An hour without a part of the day is placed relative to 10:30. "alle 11" is still to come
    // today, "alle 3" becomes 15:00 today, and "alle 9" becomes 9:00 tomorrow. "alle 7:30" becomes
    // 19:30 today, and the leading zero in "07:30" changes nothing. Naming the part of the day
    // overrides this: "alle 3 di notte" is 3:00 tomorrow. "alle 10 meno un quarto" is first worked
    // out as 9:45, which has passed, so it moves to tomorrow.
    check({
        {"Ricordami domani alle 9 di chiamare Lumardi", on(10, 8, at(9), "chiamare Lumardi")},
        {"ricordami alle 9 di chiamare Lumardi", on(10, 8, at(9), "chiamare Lumardi")},
        {"ricordami alle 11 di chiamare Lumardi", on(10, 7, at(11), "chiamare Lumardi")},
        {"ricordami alle 3 di chiamare", on(10, 7, at(15), "chiamare")},
        {"ricordami alle 3 di notte di chiamare", on(10, 8, at(3), "chiamare")},
        {"ricordami alle 10 di sera di chiamare", on(10, 7, at(22), "chiamare")},
        {"ricordami stasera di uscire", on(10, 7, at(20), "uscire")},
        {"ricordami stasera di uscire", on(10, 8, at(20), "uscire"), evening},
        {"ricordami lunedì di pagare", on(10, 12, std::nullopt, "pagare")},
        {"ricordami mercoledì di pagare", on(10, 14, std::nullopt, "pagare")},
        {"ricordami il 13 ottobre di pagare", on(10, 13, std::nullopt, "pagare")},
        {"ricordami il 5 ottobre di pagare", on(10, 5, std::nullopt, "pagare", 2027)},
        {"ricordami il 13 ottobre 2025 di pagare", refused(text::ModelAnswerError::past_date())},
        {"ricordami tra 3 giorni di pagare", on(10, 10, std::nullopt, "pagare")},
        {"ricordami ogni lunedì di pagare", refused(text::ModelAnswerError::recurring())},
        {"ricordami tutte le sere di pagare", refused(text::ModelAnswerError::recurring())},
        {"ricordami a mezzanotte di pagare", UNDECIDED},
        {"ricordami domani alle 9", refused(text::ModelAnswerError::empty())},
        {"ricordami il 10/11 di pagare", on(11, 10, std::nullopt, "pagare")},
        {"ricordami di comprare 2 kg di mele domani", on(10, 8, std::nullopt, "comprare 2 kg di mele")},
        {"ricordami di comprare 3 mele domani", UNDECIDED},
        {"ricordami oggi alle 9 di pagare", refused(text::ModelAnswerError::past_date())},
        {"ricordami domani di andare alle poste", UNDECIDED},
        {"ricordami domani di mettere i documenti tra le carte",
         on(10, 8, std::nullopt, "mettere i documenti tra le carte")},
        {"ricordami alle 10 meno un quarto di uscire", on(10, 8, at(9, 45), "uscire")},
        {"ricordami all'una e mezza di uscire", on(10, 7, at(13, 30), "uscire")},
        {"ricordami all'una di notte di uscire", on(10, 8, at(1), "uscire")},
        {"ricordami il 31 aprile di pagare", UNDECIDED},
        {"ricordami alle 7:30 di uscire", on(10, 7, at(19, 30), "uscire")},
        {"ricordami alle 07:30 di uscire", on(10, 7, at(19, 30), "uscire")},
        {"ricordami tra mezz'ora di uscire", on(10, 7, at(11), "uscire")},
        {"Ricordami tra un'ora e mezza di uscire", on(10, 7, at(12), "uscire")},
        {"ricordami dopodomani sera di uscire", on(10, 9, at(20), "uscire")},
        {"ricordami venerdì prossimo di pagare", on(10, 9, std::nullopt, "pagare")},
        {"ricordami prima del 13 ottobre di pagare", on(10, 12, std::nullopt, "pagare")},
        {"ricordami domattina di pagare", on(10, 8, at(9), "pagare")},
        {"ricordami fra 2 mesi di pagare", UNDECIDED},
        {"ricordami a fine mese di pagare", UNDECIDED},
        {"ricordami di pagare", UNDECIDED},
        {"ricordami", UNDECIDED},
        {"ricordami L’8 novembre che c'è sciopero", on(11, 8, std::nullopt, "c'è sciopero")},
        {"Ricordami domani alle 9 di chiamare Ferlandi!!", on(10, 8, at(9), "chiamare Ferlandi")},
        {"ricordami a mezzogiorno di mangiare", on(10, 7, at(12), "mangiare")},
        {"ricordami alle 9 e un quarto di sera di uscire", on(10, 7, at(21, 15), "uscire")},
        {"ricordami alle 25 di uscire", UNDECIDED},
        {"ricordami il 13/10/26 di pagare", on(10, 13, std::nullopt, "pagare")},
        {"ricordami il 1/10/2026 di pagare", refused(text::ModelAnswerError::past_date())},
        {"ricordami il 99999999999/10 di pagare", UNDECIDED},  // too long for a number
    });
}

// In English "10/13" can only be 13 October, as there is no thirteenth month, but "10/11" fits two
// dates and stays undecided. Twelve is the special case of the 12-hour clock: "12 a.m." is 0:00,
// which has passed today and so falls on the 8th, and "12pm" is noon. "in 2 hours and a half" adds
// 2:30 to 10:30 and gives 13:00.
TEST_F(ReminderPhrase, EnglishDaysAndTimes) {
    set_ui_language(UiLanguage::English);
    check({
        {"remind me on October 13 at 9 to call Lumardi", on(10, 13, at(9), "call Lumardi")},
        {"remind me tomorrow morning to call Lumardi", on(10, 8, at(9), "call Lumardi")},
        {"remind me at 9pm to call Lumardi", on(10, 7, at(21), "call Lumardi")},
        {"remind me at a quarter to 10 to call Lumardi", on(10, 8, at(9, 45), "call Lumardi")},
        {"remind me in half an hour to call Lumardi", on(10, 7, at(11), "call Lumardi")},
        {"remind me on 10/13 to call", on(10, 13, std::nullopt, "call")},
        {"remind me on 10/11 to call", UNDECIDED},
        {"remind me on the 13th of October that the bank closes", on(10, 13, std::nullopt, "the bank closes")},
        {"remind me at half past 4 to leave", on(10, 7, at(16, 30), "leave")},
        {"remind me at 7 am to leave", on(10, 8, at(7), "leave")},
        {"remind me at 12 a.m. to leave", on(10, 8, at(0), "leave")},
        {"remind me at 12pm to leave", on(10, 7, at(12), "leave")},
        {"remind me this evening to leave", on(10, 7, at(20), "leave")},
        {"remind me the day after tomorrow to leave", on(10, 9, std::nullopt, "leave")},
        {"remind me in 2 hours and a half to leave", on(10, 7, at(13), "leave")},
        {"remind me before October 13 to pay", on(10, 12, std::nullopt, "pay")},
        {"remind me every other day to water", refused(text::ModelAnswerError::recurring())},
        {"remind me on mondays to water", refused(text::ModelAnswerError::recurring())},
        {"remind me at midnight to leave", UNDECIDED},
        {"remind me next weekend to leave", UNDECIDED},
        {"remind me by Friday I need to call", on(10, 9, std::nullopt, "call")},
    });
}

TEST_F(ReminderPhrase, RelativeTimesCrossMidnightAndDaylightSaving) {
    // getenv returns a pointer into the environment, which the setenv call below may invalidate.
    // The value is copied first, and afterwards the pointer serves just to tell whether TZ was
    // set.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
    set_ui_language(UiLanguage::Italian);
    // The first row passes midnight: 23:30 plus two hours is 1:30 on the next day. In the second,
    // half an hour leads from 1:30 to 2:00, the clock jumps to 3:00, and the remaining hour and a
    // half ends at 4:30. Adding two hours to the clock reading would give 3:30, so the sum must be
    // made in elapsed time. This is why the test needs a fixed time zone.
    check({
        {"ricordami tra 2 ore di dormire", on(10, 8, at(1, 30), "dormire"), {{2026, 10, 7}, {23, 30, 0}}},
        // The clocks go forward at 02:00 on 29 March 2026.
        {"ricordami tra 2 ore di dormire", on(3, 29, at(4, 30), "dormire"), {{2026, 3, 29}, {1, 30, 0}}},
        {"ricordami oggi stanotte alle 2 di dormire", on(10, 8, at(2), "dormire")},
        // Night without a time before six in the morning cannot be placed.
        {"ricordami stanotte di dormire", UNDECIDED, {{2026, 10, 7}, {3, 0, 0}}},
        {"ricordami stanotte di dormire", on(10, 7, at(22), "dormire")},
        // "A quarter to" past midnight backwards.
        {"remind me at a quarter to 12 am to sleep", UNDECIDED},
    });
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // not set is removed again instead of being set to "". The checks above do not end the test
    // early, so this point is reached after a failed row as well.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// The calendar used here ends on 31 December 9999. "alle 9" has passed at 10:00 and would need the
// next day, so it is undecided just like "domani", while 11:00 on the same day still works.
TEST_F(ReminderPhrase, TomorrowPastTheLastDayIsUndecided) {
    const LocalDateTime last{{9999, 12, 31}, {10, 0, 0}};
    check({
        {"ricordami domani di pagare", UNDECIDED, last},
        {"ricordami oggi alle 11 di pagare", on(12, 31, at(11), "pagare", 9999), last},
        {"ricordami alle 9 di pagare", UNDECIDED, last},
    });
}

TEST(ReminderHelpers, TextClockAndPastCheck) {
    // Blanks and punctuation are trimmed at both ends. When nothing else is left the result is the
    // empty error, the same one the model path gives for such a text.
    EXPECT_EQ(finish_reminder_text("  chiamare Ferlandi!!  "), "chiamare Ferlandi");
    EXPECT_EQ(finish_reminder_text(" .. ,;"), std::unexpected(text::ModelAnswerError::empty()));
    // The limit of 300 counts characters, not bytes, and longer text is cut rather than refused.
    // It matches the maxLength of "testo" in the schema sent to the model.
    EXPECT_EQ(utf8::count_chars(finish_reminder_text(std::string(400, 'x')).value()), 300u);

    EXPECT_EQ(parse_clock_time("9:30"), at(9, 30));
    // A dot works as the separator too, and blanks around the time are ignored.
    EXPECT_EQ(parse_clock_time(" 21.05 "), at(21, 5));
    EXPECT_EQ(parse_clock_time("24:00"), std::nullopt);
    // The minutes need two digits, although the hour may have one.
    EXPECT_EQ(parse_clock_time("9:5"), std::nullopt);
    EXPECT_EQ(parse_clock_time(":30"), std::nullopt);
    EXPECT_EQ(parse_clock_time("9:60"), std::nullopt);
    // The hour is too large for an integer type of ordinary size, so it has to end as nullopt and
    // not wrap round to a valid hour.
    EXPECT_EQ(parse_clock_time("99999999999:00"), std::nullopt);
    // A sign is refused although some number parsers would accept it.
    EXPECT_EQ(parse_clock_time("+9:00"), std::nullopt);

    // This is exactly the current time. It counts as past, so a reminder for today must be later
    // than now, and 10:31 is the first minute that passes.
    const ParsedReminder today_at_ten{"x", at(10, 30), kNow.date};
    EXPECT_EQ(reject_past_reminder(today_at_ten, kNow), std::unexpected(text::ModelAnswerError::past_date()));
    EXPECT_TRUE(reject_past_reminder({"x", at(10, 31), kNow.date}, kNow).has_value());
    // Without a time there is nothing to compare with the clock, so today is accepted for the
    // whole day.
    EXPECT_TRUE(reject_past_reminder({"x", std::nullopt, kNow.date}, kNow).has_value());
    EXPECT_EQ(reject_past_reminder({"x", std::nullopt, Date{2026, 10, 6}}, kNow),
              std::unexpected(text::ModelAnswerError::past_date()));
}

// This test does not use the fixture, so it sets the language itself and has to put Italian back
// before it ends.
TEST(ReminderHelpers, ConfirmationsInBothLanguages) {
    set_ui_language(UiLanguage::Italian);
    // The hour has no leading zero but the minutes keep two digits, so at(9, 5) reads 9:05.
    EXPECT_EQ(reminder_confirmation({"chiamare Lumardi", at(9, 5), Date{2026, 10, 13}}),
              "Ok: martedì 13 ottobre alle 9:05 — chiamare Lumardi.");
    // The exclamation marks are stripped before the full stop is added, which avoids an ending
    // like "!!.".
    EXPECT_EQ(reminder_confirmation({"chiamare Lumardi!!", std::nullopt, Date{2026, 10, 13}}),
              "Ok: martedì 13 ottobre — chiamare Lumardi.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(reminder_confirmation({"call Lumardi", at(15, 30), Date{2026, 10, 13}}),
              "OK: Tuesday 13 October at 15:30 — call Lumardi.");
    // Midnight is stored as 0, which is still a time: it must print as 0:00 and not be taken for a
    // missing one. The year is left out even though it is 2027.
    EXPECT_EQ(reminder_when_text({"x", at(0, 0), Date{2027, 1, 1}}), "Friday 1 January at 0:00");
    set_ui_language(UiLanguage::Italian);

    EXPECT_EQ(ellipsize("abc", 3), "abc");
    // The limit counts characters: "àbcd" has four characters in five bytes. The first three are
    // kept and the ellipsis is added on top of them, so the result is one character longer than
    // the limit.
    EXPECT_EQ(ellipsize("àbcd", 3), "àbc…");
}

}  // namespace
}  // namespace brivo::chat
