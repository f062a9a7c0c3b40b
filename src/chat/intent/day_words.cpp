// Readers of day, time and number words, and the day formatter.

#include "chat/intent/day_words.h"

#include "common/text.h"
#include "common/utf8.h"
#include "text/ascii.h"
#include "text/phrase_table.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace brivo::chat {

namespace {

// A row carries no number of its own: its position in the table is what look_up_name returns, so
// reordering rows changes results. Both tables of this type fill both columns; a row with an empty
// English name could match the empty word that word_at gives past the end.
struct NameRow {
    std::string_view italian;
    std::string_view english;  // empty: no English word
};

// Monday comes first so that the index agrees with weekday_word's 0 to 6 and with the weekday name
// arrays below.
constexpr std::array<NameRow, 7> WEEKDAYS = {{
    {"lunedi", "monday"},
    {"martedi", "tuesday"},
    {"mercoledi", "wednesday"},
    {"giovedi", "thursday"},
    {"venerdi", "friday"},
    {"sabato", "saturday"},
    {"domenica", "sunday"},
}};

constexpr std::array<NameRow, 12> MONTHS = {{
    {"gennaio", "january"},
    {"febbraio", "february"},
    {"marzo", "march"},
    {"aprile", "april"},
    {"maggio", "may"},
    {"giugno", "june"},
    {"luglio", "july"},
    {"agosto", "august"},
    {"settembre", "september"},
    {"ottobre", "october"},
    {"novembre", "november"},
    {"dicembre", "december"},
}};

// Unlike NameRow, the value is stored in the row, so the table may skip numbers and its order
// carries no meaning.
struct NumberRow {
    std::uint32_t value;
    std::array<std::string_view, 3> italian;  // unused slots empty
    std::string_view english;                 // empty: no English word
};

constexpr std::array<NumberRow, 21> NUMBER_WORDS = {{
    {1, {"un", "uno", "una"}, "one"},
    {2, {"due"}, "two"},
    {3, {"tre"}, "three"},
    {4, {"quattro"}, "four"},
    {5, {"cinque"}, "five"},
    {6, {"sei"}, "six"},
    {7, {"sette"}, "seven"},
    {8, {"otto"}, "eight"},
    {9, {"nove"}, "nine"},
    {10, {"dieci"}, "ten"},
    {11, {"undici"}, "eleven"},
    {12, {"dodici"}, "twelve"},
    {15, {"quindici"}, "fifteen"},
    {20, {"venti"}, "twenty"},
    {25, {"venticinque"}, ""},
    {30, {"trenta"}, "thirty"},
    {40, {"quaranta"}, "forty"},
    {45, {"quarantacinque"}, ""},
    {50, {"cinquanta"}, "fifty"},
    {60, {"sessanta"}, "sixty"},
    {90, {"novanta"}, "ninety"},
}};

struct PartOfDayRow {
    PartOfDay part;
    std::array<std::string_view, 4> words;  // unused slots empty
};

// The words here are compared exactly in both languages, so "Morning" with a capital does not
// match, while "Monday" does in WEEKDAYS.
constexpr std::array<PartOfDayRow, 4> PARTS_OF_DAY = {{
    {PartOfDay::Morning, {"mattina", "mattino", "mattinata", "morning"}},
    {PartOfDay::Afternoon, {"pomeriggio", "afternoon"}},
    {PartOfDay::Evening, {"sera", "serata", "evening"}},
    {PartOfDay::Night, {"notte", "night"}},
}};

// Weekday names are left out because is_period_word asks weekday_word first. "other" is listed so
// that "every other day" is recognised from its first two words.
constexpr std::array<std::string_view, 40> PERIOD_WORDS = {
    "ora",     "ore",      "day",      "mese",     "mesi",     "anno",      "anni",      "sera",
    "sere",    "fine",     "days",     "week",     "year",     "hour",      "notte",     "notti",
    "weeks",   "month",    "years",    "night",    "hours",    "other",     "giorno",    "giorni",
    "months",  "nights",   "mattina",  "mattine",  "morning",  "evening",   "weekday",   "weekend",
    "mornings", "evenings", "weekdays", "weekends", "settimana", "settimane", "afternoon", "afternoons",
};
// A declared size larger than the list would leave empty strings at the end. The empty word past
// the end of a message would then count as a period, and a message ending in "ogni" would read as
// repeating.
static_assert(text::all_filled(PERIOD_WORDS));

constexpr std::array<std::string_view, 10> REPEATING_WORDS = {
    "daily",    "weekly",   "monthly",         "yearly",          "annually",
    "everyday", "quotidianamente", "settimanalmente", "mensilmente", "annualmente",
};
static_assert(text::all_filled(REPEATING_WORDS));

// These are the spellings shown to the user, accents included. They stay apart from WEEKDAYS and
// MONTHS, whose unaccented lower-case forms serve only for matching; the order must stay the same,
// Monday or January first.
constexpr std::array<std::string_view, 7> ITALIAN_WEEKDAY_NAMES = {
    "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato", "domenica",
};
constexpr std::array<std::string_view, 7> ENGLISH_WEEKDAY_NAMES = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
};
constexpr std::array<std::string_view, 12> ITALIAN_MONTH_NAMES = {
    "gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
    "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre",
};
constexpr std::array<std::string_view, 12> ENGLISH_MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Lets the readers look one or two words ahead without a bounds check, since the empty word equals
// none of the literals they compare with.
std::string_view word_at(ChatWords words, std::size_t position) {
    return position < words.size() ? words[position] : std::string_view{};
}

// Returns the zero-based row index and leaves its meaning to the caller: weekday_word passes it on
// as it is, month_name adds one.
template <std::size_t N>
std::optional<int> look_up_name(const std::array<NameRow, N>& table, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i) {
        if (word == table[i].italian || text::equals_ignoring_ascii_case(word, table[i].english)) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// True for empty text, so parse_u32 tests for that itself; number_word passes it one or two
// characters at least.
bool all_ascii_digits(std::string_view text) { return std::ranges::all_of(text, text::is_ascii_digit); }

// Accepts plain digits only, with no sign or spaces. Leading zeros are allowed ("007" gives 7),
// and 4294967295 is the largest value: one more gives none instead of wrapping.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    if (digits.empty() || !all_ascii_digits(digits)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;  // beyond 32 bits
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> number_word(std::string_view word) {
    // Three or four bytes leave one or two digits before the suffix: "1st" becomes "1" and "21st"
    // becomes "21". A word such as "and" also ends in "nd" but stays whole, because "a" is not a
    // digit.
    if (word.size() == 3 || word.size() == 4) {
        const std::string_view suffix = word.substr(word.size() - 2);
        if ((suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") &&
            all_ascii_digits(word.substr(0, word.size() - 2))) {
            word.remove_suffix(2);
        }
    }
    const std::size_t chars = utf8::count_chars(word);
    // The lower bound keeps front() from being called on an empty word. A word that starts with a
    // digit is settled here, so "3a" gives none without reaching the table. "0" gives 0, so
    // callers that need a positive number must check for it.
    if (chars >= 1 && chars <= 3 && text::is_ascii_digit(word.front())) {
        return parse_u32(word);
    }
    for (const NumberRow& row : NUMBER_WORDS) {
        // Most rows have empty Italian slots, so without the test an empty word would match the
        // second row and read as 2.
        if (!word.empty() && std::ranges::find(row.italian, word) != row.italian.end()) {
            return row.value;
        }
        // The rows for 25 and 45 have no English word; the test keeps their empty field out of the
        // comparison.
        if (!row.english.empty() && text::equals_ignoring_ascii_case(word, row.english)) {
            return row.value;
        }
    }
    return std::nullopt;
}

std::optional<int> weekday_word(std::string_view word) { return look_up_name(WEEKDAYS, word); }

std::optional<int> month_name(std::string_view word) {
    const std::optional<int> index = look_up_name(MONTHS, word);
    // Turns the table index into a calendar month: "ottobre" is at index 9 and gives 10.
    return index ? std::optional<int>(*index + 1) : std::nullopt;
}

std::optional<PartOfDay> part_of_day_word(std::string_view word) {
    for (const PartOfDayRow& row : PARTS_OF_DAY) {
        // The Afternoon row has unused slots, so an empty word would otherwise be taken for the
        // afternoon.
        if (!word.empty() && std::ranges::find(row.words, word) != row.words.end()) {
            return row.part;
        }
    }
    return std::nullopt;
}

// A part of day counts only after a linking word, so "sera" alone gives none. With "domani di
// sera" and position 1 the result is Evening with next at 3.
std::optional<PartOfDayPhrase> part_of_day_phrase(ChatWords words, std::size_t position) {
    const std::string_view w0 = word_at(words, position);
    const std::string_view w1 = word_at(words, position + 1);
    if (w0 == "in" && w1 == "the") {
        if (const auto part = part_of_day_word(word_at(words, position + 2))) {
            return PartOfDayPhrase{*part, position + 3};
        }
    }
    const std::optional<PartOfDay> part = part_of_day_word(w1);
    if (!part) {
        return std::nullopt;
    }
    if (w0 == "del" || w0 == "nel" || w0 == "di" || w0 == "la" || w0 == "della") {
        return PartOfDayPhrase{*part, position + 2};
    }
    // "at" is accepted for the night only: "at night" is a phrase, "at morning" is not.
    if (w0 == "at" && *part == PartOfDay::Night) {
        return PartOfDayPhrase{*part, position + 2};
    }
    return std::nullopt;
}

std::optional<MinutesPhrase> minutes_word(ChatWords words, std::size_t position) {
    const std::string_view w0 = word_at(words, position);
    const std::string_view w1 = word_at(words, position + 1);
    if (w0 == "quarto") {
        return MinutesPhrase{15, 1};
    }
    if (w0 == "mezza" || w0 == "mezzo") {
        return MinutesPhrase{30, 1};
    }
    // "un" must be settled before number_word, which would read it as one minute. The same holds
    // for "uno" and "una" below, and for "tre quarti", which would otherwise give 3.
    if (w0 == "un") {
        return w1 == "quarto" ? std::optional(MinutesPhrase{15, 2}) : std::nullopt;
    }
    if (w0 == "tre" && w1 == "quarti") {
        return MinutesPhrase{45, 2};
    }
    if (w0 == "uno" || w0 == "una") {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> n = number_word(w0);
    // Rejects 0 and everything from 60 up, which keeps the subtraction from 60 in
    // minutes_after_hour within 30 to 59.
    if (!n || *n < 1 || *n > 59) {
        return std::nullopt;
    }
    return MinutesPhrase{*n, (w1 == "minuti" || w1 == "minuto") ? std::size_t{2} : std::size_t{1}};
}

std::optional<ClockTime> minutes_after_hour(ChatWords words, std::size_t position, std::uint32_t hour,
                                            std::uint32_t minutes) {
    const std::string_view word = word_at(words, position);
    // "8 meno un quarto" goes back to hour 7 and minute 45, which is 27900 seconds. At most half
    // an hour can be taken off, and only from a full hour; hour 0 is refused because the unsigned
    // value would wrap.
    if (word == "meno") {
        const std::optional<MinutesPhrase> before = minutes_word(words, position + 1);
        if (!before || before->minutes > 30 || hour == 0 || minutes != 0) {
            return std::nullopt;
        }
        hour -= 1;
        minutes = 60 - before->minutes;
        position += 1 + before->taken;
    } else if (word == "e" && minutes == 0) {
        // When no minutes follow, "e" is not consumed: the hour stands and `next` still points at
        // "e", so the caller can read it as an ordinary conjunction.
        if (const std::optional<MinutesPhrase> after = minutes_word(words, position + 1)) {
            minutes = after->minutes;
            position += 1 + after->taken;
        }
    }
    // The range is checked last so that hour 24 works with "meno": "24 meno dieci" gives 23:50,
    // while a plain 24 gives none.
    if (hour >= 24 || minutes >= 60) {
        return std::nullopt;
    }
    return ClockTime{hour * 3600 + minutes * 60, position};
}

bool is_period_word(std::string_view word) {
    return weekday_word(word).has_value() || std::ranges::find(PERIOD_WORDS, word) != PERIOD_WORDS.end();
}

bool is_repeating_request(ChatWords words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool repeating_word = std::ranges::find(REPEATING_WORDS, word) != REPEATING_WORDS.end();
        if (repeating_word) {
            return true;
        }
        // The second form allows one number in between, as in "ogni 2 settimane".
        if ((word == "ogni" || word == "each" || word == "every") &&
            (is_period_word(word_at(words, i + 1)) ||
             (number_word(word_at(words, i + 1)) && is_period_word(word_at(words, i + 2))))) {
            return true;
        }
        if ((word == "tutti" || word == "tutte") &&
            (word_at(words, i + 1) == "i" || word_at(words, i + 1) == "gli" || word_at(words, i + 1) == "le") &&
            is_period_word(word_at(words, i + 2))) {
            return true;
        }
        // The shortest weekday names have six characters, so a plural has at least seven. Shorter
        // words skip the lookup.
        if (utf8::count_chars(word) >= 7 && word.ends_with('s') &&
            weekday_word(word.substr(0, word.size() - 1))) {
            return true;  // "mondays", "lunedis"
        }
    }
    return false;
}

// Only the form is checked: "13" without a slash gives one number, "13/" gives none because its
// last part is empty. How many numbers there are and whether they make a date is for the caller to
// test.
std::optional<std::vector<std::uint32_t>> slash_numbers(std::string_view word) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        const std::size_t slash = word.find('/');
        // Without a slash left, `slash` is npos and substr takes the whole remainder, so the last
        // number goes through the same parse.
        const std::optional<std::uint32_t> number = parse_u32(word.substr(0, slash));
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
        if (slash == std::string_view::npos) {
            return numbers;
        }
        word.remove_prefix(slash + 1);
    }
}

std::string format_day(const Date& date) {
    // The month is tested before days_in_month is called with it, and the whole test must precede
    // the name lookups, which index arrays by weekday and month.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > days_in_month(date.year, date.month)) {
        return format_date(date);  // not a calendar day: no names to give it
    }
    // ISO weekdays run from 1 for Monday to 7 for Sunday; the name arrays start at 0.
    const auto weekday = static_cast<std::size_t>(iso_weekday(date) - 1);
    const bool italian = ui_language() == UiLanguage::Italian;
    return fmt::format("{} {} {}", italian ? ITALIAN_WEEKDAY_NAMES[weekday] : ENGLISH_WEEKDAY_NAMES[weekday], date.day,
                       month_display_name(date.month));
}

std::string_view month_display_name(int month) {
    // A month outside 1 to 12 gives an empty view rather than an index beyond the arrays. Other
    // results point at string literals and stay valid for the whole run.
    if (month < 1 || month > 12) {
        return {};
    }
    const auto index = static_cast<std::size_t>(month - 1);
    return ui_language() == UiLanguage::Italian ? ITALIAN_MONTH_NAMES[index] : ENGLISH_MONTH_NAMES[index];
}

}  // namespace brivo::chat
