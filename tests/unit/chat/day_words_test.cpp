/*
 * Checks how the chat turns words into numbers, times, repeats and dates. Phrase normalises a text
 * and splits it; the phrase readers then take the words and a start position and hand back what
 * they read, plus either the position after it or the number of words used, so a caller can go on
 * from there. An empty optional means no reading, but minutes_after_hour can also succeed without
 * using a word.
 */
#include "chat/intent/day_words.h"

#include "common/text.h"
#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::chat {
namespace {

// The words of a phrase as the chat reads them.
struct Phrase {
    explicit Phrase(std::string_view text) : normal(text::normalize_apostrophes(text)), words(text::chat_words(normal)) {}
    // Must be declared before words: members are initialised in this order, and the views in words
    // point into this string. Copying or moving a Phrase could leave them pointing at the old one.
    std::string normal;
    std::vector<std::string_view> words;
};

TEST(NumberWord, DigitsOrdinalsAndTheTableOnly) {
    struct Case {
        std::string_view word;
        std::optional<std::uint32_t> value;
    };
    // 100 is read but 2026 is not, so a year isn't taken for a count. An ordinal suffix needn't
    // fit its number, as 1th shows. Due fails for its capital while TWELVE is accepted, and
    // tredici is refused though venticinque is known.
    const std::vector<Case> cases = {
        {"13th", 13}, {"21st", 21},      {"1th", 1},        {"2nd", 2},         {"100", 100},
        {"007", 7},   {"2026", std::nullopt}, {"venticinque", 25}, {"tredici", std::nullopt},
        {"Due", std::nullopt},           {"due", 2},        {"un", 1},          {"una", 1},   {"TWELVE", 12},
        {"novanta", 90},                 {"quarantacinque", 45},    {"twentyfive", std::nullopt},
        {"1a", std::nullopt},            {"12th3", std::nullopt},   {"th", std::nullopt}, {"", std::nullopt},
        {"100th", std::nullopt},  // five characters: no suffix is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number_word(c.word), c.value) << c.word;
    }
}

TEST(NameWords, WeekdaysMonthsAndPartsOfDay) {
    // Weekdays count from 0 for Monday to 6 for Sunday, whereas months count from 1.
    EXPECT_EQ(weekday_word("venerdi"), 4);
    EXPECT_EQ(weekday_word("venerdì"), std::nullopt);  // the caller normalises first
    EXPECT_EQ(weekday_word("FRIDAY"), 4);
    EXPECT_EQ(weekday_word("lunedi"), 0);
    EXPECT_EQ(weekday_word("domenica"), 6);
    EXPECT_EQ(weekday_word("Domenica"), std::nullopt);
    EXPECT_EQ(month_name("sept"), std::nullopt);
    EXPECT_EQ(month_name("ott"), std::nullopt);
    EXPECT_EQ(month_name("MAY"), 5);
    EXPECT_EQ(month_name("gennaio"), 1);
    EXPECT_EQ(month_name("dicembre"), 12);
    EXPECT_EQ(part_of_day_word("mattinata"), PartOfDay::Morning);
    EXPECT_EQ(part_of_day_word("pomeriggio"), PartOfDay::Afternoon);
    EXPECT_EQ(part_of_day_word("serata"), PartOfDay::Evening);
    EXPECT_EQ(part_of_day_word("night"), PartOfDay::Night);
    EXPECT_EQ(part_of_day_word("Night"), std::nullopt);
    EXPECT_EQ(part_of_day_word(""), std::nullopt);
}

TEST(PartOfDayPhrase, ReadsPrepositionAndPartOfDay) {
    struct Case {
        std::string_view text;
        std::optional<PartOfDay> part;
        std::size_t next;
    };
    // next is the position after the phrase: 2 for "di sera", 3 for "in the morning". A part of
    // day without its preposition gives nothing, and neither does "at evening", although "at
    // night" is read.
    const std::vector<Case> cases = {
        {"di sera", PartOfDay::Evening, 2},         {"la sera", PartOfDay::Evening, 2},
        {"del pomeriggio", PartOfDay::Afternoon, 2}, {"nel pomeriggio", PartOfDay::Afternoon, 2},
        {"della mattina", PartOfDay::Morning, 2},   {"di notte", PartOfDay::Night, 2},
        {"in the morning", PartOfDay::Morning, 3},  {"in the evening", PartOfDay::Evening, 3},
        {"at night", PartOfDay::Night, 2},          {"at evening", std::nullopt, 0},
        {"sera", std::nullopt, 0},                   {"in the", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const Phrase phrase(c.text);
        const auto read = part_of_day_phrase(phrase.words, 0);
        // Stops the test on a mismatch, so that *c.part below is read only when it exists.
        ASSERT_EQ(read.has_value(), c.part.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->part, *c.part) << c.text;
            EXPECT_EQ(read->next, c.next) << c.text;
        }
    }
    // A position past the end reads as empty words.
    const Phrase tail("alle nove di sera");
    EXPECT_TRUE(part_of_day_phrase(tail.words, 2));
    EXPECT_FALSE(part_of_day_phrase(tail.words, 9));
}

TEST(MinutesWord, QuartersHalvesAndNumbers) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> minutes;
        std::size_t taken;
    };
    // taken counts words, unlike next in the other readers. 59 is the highest number read, and 0
    // is refused. un alone gives nothing, though number_word reads it as 1; "un quarto" uses both
    // words for 15.
    const std::vector<Case> cases = {
        {"un quarto", 15, 2}, {"quarto", 15, 1},          {"mezza", 30, 1},         {"mezzo", 30, 1},
        {"tre quarti", 45, 2}, {"tre", 3, 1},             {"20 minuti", 20, 2},     {"dieci minuto", 10, 2},
        {"59", 59, 1},        {"60", std::nullopt, 0},    {"0", std::nullopt, 0},   {"un", std::nullopt, 0},
        {"una", std::nullopt, 0}, {"uno", std::nullopt, 0}, {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const Phrase phrase(c.text);
        const auto read = minutes_word(phrase.words, 0);
        ASSERT_EQ(read.has_value(), c.minutes.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->minutes, *c.minutes) << c.text;
            EXPECT_EQ(read->taken, c.taken) << c.text;
        }
    }
}

TEST(MinutesAfterHour, MenoAndEFinishTheHour) {
    struct Case {
        std::string_view text;  // the words after the hour
        std::uint32_t hour;
        std::uint32_t minutes;
        std::optional<std::uint32_t> seconds;
        std::size_t next;
    };
    // The seconds run from midnight: 10 "meno un quarto" is 10 * 3600 - 15 * 60 = 35100, or 9:45.
    // Subtracting from hour 0 would go below midnight and hour 24 is outside the day, so both give
    // nothing. A meno without usable minutes fails as a whole, while an e without them keeps the
    // plain hour and leaves next on the e.
    const std::vector<Case> cases = {
        {"meno un quarto", 10, 0, 9 * 3600 + 45 * 60, 3},
        {"meno 10", 0, 0, std::nullopt, 0},
        {"meno 40", 10, 0, std::nullopt, 0},        // more than half an hour before
        {"meno", 10, 0, std::nullopt, 0},
        {"meno 5", 10, 30, std::nullopt, 0},        // minutes already read
        {"e domani", 9, 0, 9 * 3600, 0},            // no minutes phrase: nothing moves
        {"e mezza", 9, 0, 9 * 3600 + 30 * 60, 2},
        {"e 20 minuti", 9, 0, 9 * 3600 + 20 * 60, 3},
        {"e mezza", 9, 15, 9 * 3600 + 15 * 60, 0},  // minutes already read: "e" is left
        {"domani", 23, 59, 23 * 3600 + 59 * 60, 0},
        {"", 24, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const Phrase phrase(c.text);
        const auto read = minutes_after_hour(phrase.words, 0, c.hour, c.minutes);
        ASSERT_EQ(read.has_value(), c.seconds.has_value()) << c.text << " at " << c.hour;
        if (read) {
            EXPECT_EQ(read->seconds, *c.seconds) << c.text;
            EXPECT_EQ(read->next, c.next) << c.text;
        }
    }
}

TEST(RepeatingRequest, PeriodsAfterEveryAndRepeatingWords) {
    struct Case {
        std::string_view text;
        bool repeating;
    };
    // ogni and every need a period after them, with room for a word such as 2 or other in between;
    // tanto isn't a period. The same holds for tutti and its article, so "tutti i ragazzi" is
    // refused. A plural weekday such as mondays repeats by itself, while lunedi names a single
    // day.
    const std::vector<Case> cases = {
        {"ogni lunedi", true},        {"every day", true},         {"ogni tanto", false},
        {"lunedis", true},            {"every other day", true},   {"ogni 2 settimane", true},
        {"tutti i giorni", true},     {"tutte le sere", true},     {"tutti gli anni", true},
        {"tutti i ragazzi", false},   {"daily", true},             {"quotidianamente", true},
        {"mondays", true},            {"fridays", true},           {"lunedi", false},
        {"ogni", false},              {"each week", true},         {"venerdi prossimo", false},
    };
    for (const Case& c : cases) {
        const Phrase phrase(c.text);
        EXPECT_EQ(is_repeating_request(phrase.words), c.repeating) << c.text;
    }
    EXPECT_TRUE(is_period_word("weekend"));
    EXPECT_TRUE(is_period_word("sabato"));
    EXPECT_FALSE(is_period_word("tanto"));
}

TEST(SlashNumbers, EveryPartMustBeANumber) {
    using Numbers = std::vector<std::uint32_t>;
    EXPECT_EQ(slash_numbers("13/10/2026"), (Numbers{13, 10, 2026}));
    EXPECT_EQ(slash_numbers("7"), (Numbers{7}));
    // The largest std::uint32_t is still read, and one more is refused instead of wrapping to 0.
    // Such a part also shows that nothing here is checked as a day or month.
    EXPECT_EQ(slash_numbers("4294967295/1"), (Numbers{4294967295u, 1}));
    EXPECT_EQ(slash_numbers("4294967296/1"), std::nullopt);
    EXPECT_EQ(slash_numbers("13//10"), std::nullopt);
    EXPECT_EQ(slash_numbers("13/"), std::nullopt);
    EXPECT_EQ(slash_numbers("/13"), std::nullopt);
    EXPECT_EQ(slash_numbers("1a/2"), std::nullopt);
    EXPECT_EQ(slash_numbers("+1/2"), std::nullopt);
    EXPECT_EQ(slash_numbers(""), std::nullopt);
}

TEST(FormatDay, WeekdayDayAndMonthInTheInterfaceLanguage) {
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        // The year is left out of the text but still decides the weekday.
        EXPECT_EQ(format_day({2027, 1, 1}), "venerdì 1 gennaio");
        EXPECT_EQ(format_day({2026, 10, 13}), "martedì 13 ottobre");
    }
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(format_day({2027, 1, 1}), "Friday 1 January");
        EXPECT_EQ(format_day({2026, 10, 13}), "Tuesday 13 October");
        EXPECT_EQ(format_day({1, 1, 1}), "Monday 1 January");
        EXPECT_EQ(format_day({9999, 12, 31}), "Friday 31 December");
    }
}

}  // namespace
}  // namespace brivo::chat
