// Messages built from the reminder parser's own vocabulary, read against random
// moments from 2000 to 2090: nothing crashes, and every reminder read is one the
// archive would store (a date from today on, whole minutes later than now when
// the date is today, a text of 1 to 300 characters without blanks at either end).
// The seed is fixed so a failure always reproduces.
#include "chat/intent/reminder_phrase.h"

#include "common/text.h"
#include "common/utf8.h"
#include "store/reminders.h"
#include "unit/store/archive_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace brivo::chat {
namespace {

// Joins one to nine random words into a message, draws a random moment, and passes both to
// parse_reminder_phrase 20000 times. The words mix Italian and English with awkward values such as
// 24, 29/2 and 99999999999, which does not fit in 32 bits. Only the form of a reading is checked,
// not whether it is the date a person would mean. One reading in fifty also goes into a real
// store, which ties the limits checked here to those of the archive.
constexpr std::array<std::string_view, 96> VOCABULARY = {
    "ricordami", "remind me", "domani", "tomorrow", "oggi", "today", "dopodomani", "day", "after", "stasera",
    "tonight", "stanotte", "domattina", "this", "morning", "sera", "notte", "pomeriggio", "mattina",
    "mezzogiorno", "noon", "all'una", "alle", "at", "around", "ore", "per", "le", "verso", "tra", "fra", "in",
    "mezz'ora", "un'ora", "half", "an", "a", "hour", "hours", "minuti", "giorni", "week", "weeks", "settimane",
    "quarter", "past", "to", "e", "mezza", "meno", "un", "quarto", "am", "pm", "9pm", "o'clock", "di", "del",
    "della", "il", "the", "of", "on", "by", "before", "prima", "prossimo", "lunedì", "venerdì", "sunday",
    "ottobre", "february", "aprile", "december", "1", "2", "9", "12", "13", "24", "29", "31", "2027", "99999999999",
    "13th", "10/11", "29/2", "31/12/99", "9:30", "23.59", "kg", "chiamare", "Lumardi", "!!", "ogni", "every",
};

// Seconds since midnight, the unit of the parsed time: 10:30:15 gives 37815.
std::uint32_t seconds_of(const TimeOfDay& time) { return std::uint32_t(time.hour * 3600 + time.minute * 60 + time.second); }

TEST(ReminderProperties, EveryReadingIsAStorableReminder) {
    // This one generator feeds all the draws, so adding or moving a draw changes every message
    // after it.
    std::mt19937 random(41);
    testing::TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    // Days are drawn as numbers and converted back, so each one is a real calendar date, 29
    // February included.
    const std::int64_t first = days_from_civil({2000, 1, 1});
    const std::int64_t last = days_from_civil({2090, 12, 31});
    int read = 0;
    int stored = 0;
    for (int round = 0; round < 20000; ++round) {
        // Braces evaluate their parts from left to right, which keeps the order of the four draws
        // fixed.
        const LocalDateTime now{civil_from_days(std::uniform_int_distribution<std::int64_t>(first, last)(random)),
                                {std::uniform_int_distribution(0, 23)(random), std::uniform_int_distribution(0, 59)(random),
                                 std::uniform_int_distribution(0, 59)(random)}};
        std::string message;
        const int words = std::uniform_int_distribution(1, 9)(random);
        for (int i = 0; i < words; ++i) {
            if (!message.empty()) message += ' ';
            message += VOCABULARY[std::uniform_int_distribution<std::size_t>(0, VOCABULARY.size() - 1)(random)];
        }
        set_ui_language(round % 2 ? UiLanguage::English : UiLanguage::Italian);
        const auto reading = parse_reminder_phrase(message, now);
        // Both layers can be empty, and in either case there is no reminder to check.
        if (!reading || !*reading) continue;
        ++read;
        const ParsedReminder& reminder = **reading;
        SCOPED_TRACE(message + " at " + format_timestamp(now));
        EXPECT_GE(reminder.date, now.date);
        EXPECT_LE(reminder.date, (Date{9999, 12, 31}));
        if (reminder.time) {
            EXPECT_LT(*reminder.time, 24u * 3600u);
            EXPECT_EQ(*reminder.time % 60, 0u);
            if (reminder.date == now.date) {
                // Strictly later: at 10:30:15 the time 10:30 (37800) has gone, and 10:31 (37860)
                // is the first that passes.
                EXPECT_GT(*reminder.time, seconds_of(now.time));
            }
        }
        const std::size_t chars = utf8::count_chars(reminder.text);
        EXPECT_GE(chars, 1u);
        EXPECT_LE(chars, 300u);
        EXPECT_EQ(utf8::trim(reminder.text), reminder.text);
        // Picks readings 1, 51, 101 and so on. The 501 readings required at the end therefore give
        // at least 11 inserts, in step with the second limit.
        if (read % 50 == 1) {
            const std::string time = reminder.time ? reminder_time_text(*reminder.time) : "";
            // Declared outside the call because the string_view passed below points into it.
            const auto id = store::insert_reminder(*store, format_date(reminder.date),
                                            reminder.time ? std::optional<std::string_view>(time) : std::nullopt,
                                            reminder.text, store::ReminderOrigin::Chat);
            EXPECT_TRUE(id.has_value());
            ++stored;
        }
    }
    set_ui_language(UiLanguage::Italian);
    // The vocabulary must really produce reminders, or the checks above prove nothing.
    EXPECT_GT(read, 500);
    EXPECT_GT(stored, 10);
}

}  // namespace
}  // namespace brivo::chat
