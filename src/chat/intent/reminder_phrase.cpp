// The reminder phrase parser: the message's words are scanned once from the first;
// each recognised day or time phrase takes its words (and a connector before it),
// the words left free become the text. A day or time word the scan left free makes
// the whole reading undecided, so a phrase the rules only half understood never
// becomes a wrong date.

#include "chat/intent/day_words.h"
#include "chat/intent/internal/intent_tables.h"
#include "chat/intent/reminder_phrase.h"
#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/words.h"
#include "text/ascii.h"
#include "text/chat_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <vector>

namespace brivo::chat {

namespace {

constexpr std::uint32_t kHour = 3600;
constexpr std::uint32_t kSixInTheMorning = 6 * kHour;
// The last day whose year has four digits; shifted gives no date beyond it.
const std::int64_t kLastDay = days_from_civil({9999, 12, 31});

bool is_any(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::find(list, word) != list.end();
}

// Gives nothing outside the years 1 to 9999. Most callers hand the result to set_date, which turns
// that into an undecided reading.
std::optional<Date> shifted(const Date& date, std::int64_t days) {
    const std::int64_t target = days_from_civil(date) + days;
    if (target > kLastDay || target < days_from_civil({1, 1, 1})) return std::nullopt;
    return civil_from_days(target);
}

// Takes 64-bit numbers so that whatever the user typed is compared before it is narrowed to int.
// The month is checked before days_in_month is asked about it. 30 February gives nothing.
std::optional<Date> real_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(int(year), int(month))) {
        return std::nullopt;
    }
    return Date{int(year), int(month), int(day)};
}

bool is_word_char(char32_t c) { return c == '\'' || unicode::is_letter_or_digit(c); }

// The word's normal form: normalised, cut to its word characters at both ends,
// without leading apostrophes ("Lunedì," -> "lunedi", "L’8" -> "l'8").
std::string normal_word(std::string_view typed) {
    const std::string normal = text::normalize_apostrophes(typed);
    // Decoded to code points so that the cut cannot fall inside a multi-byte character.
    const std::u32string chars = utf8::decode(normal);
    std::size_t from = 0;
    std::size_t to = chars.size();
    while (from < to && !is_word_char(chars[from])) ++from;
    while (to > from && !is_word_char(chars[to - 1])) --to;
    while (from < to && chars[from] == '\'') ++from;
    // Only the ends are trimmed: "8:30" keeps its colon, while "p.m." becomes "p.m", the form
    // time_phrase looks for. A word made of punctuation alone becomes empty but keeps its place,
    // so positions still match the typed words.
    return utf8::encode(std::u32string_view(chars).substr(from, to - from));
}

bool all_ascii_digits(std::string_view word) {
    return !word.empty() && std::ranges::all_of(word, text::is_ascii_digit);
}

// The whole word must be digits. A number too large for 32 bits gives nothing rather than a
// wrapped value.
std::optional<std::uint32_t> decimal(std::string_view digits) {
    if (!all_ascii_digits(digits)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

constexpr std::array<std::string_view, 12> kItalianMonths = {
    "gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno",
    "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre",
};

// Used where the month stands before the day ("october 7"), an order accepted for English names.
// month_name is also asked about Italian ones, so a word equal to the Italian name of its month is
// turned down here.
std::optional<int> english_month_name(std::string_view word) {
    const auto month = month_name(word);
    if (!month || word == kItalianMonths[std::size_t(*month - 1)]) return std::nullopt;
    return month;
}

// Units after which a number is a quantity, never a day: "2 kg", "3 litri".
bool is_quantity_unit(std::string_view word) {
    return is_any(word, {"g", "l", "m", "kg", "gr", "hg", "lt", "ml", "cl", "cm", "mm", "km", "pz", "etto", "etti",
                         "litro", "litri", "pezzi", "tazza", "cucchiaio"});
}

// Words that give a slashed number the meaning of a date.
bool is_date_context(std::string_view word) {
    return is_any(word, {"il", "al", "on", "by", "per", "dal", "for", "due", "entro", "until", "giorno"});
}

// A connector right before a recognised phrase is taken with it: in "call Anna on monday" the "on"
// goes with the day and the text stays "call Anna".
bool is_connector(std::string_view word) {
    return is_any(word, {"a", "il", "di", "on", "by", "at", "per", "for", "the", "next", "this", "entro", "until",
                         "questo", "questa"});
}

// Day and time words that, left free, mean the rules misread the message.
bool is_leftover_day_word(std::string_view word) {
    return is_any(word, {"pm", "ore", "alle", "mese", "mesi", "anno", "fine", "meno", "week", "year", "weeks",
                         "month", "today", "months", "oclock", "weekend", "o'clock", "tonight", "midnight",
                         "tomorrow", "settimana", "mezzanotte"}) ||
           month_name(word) || weekday_word(word);
}

enum class Meridiem { None, Am, Pm };

// seconds counts from midnight, subtract is in minutes and next is the position after the phrase.
// The subtraction is kept apart because the part of day must place the hour first: "quarter to 8"
// is 8:00 less 15, so 07:45. Subtracted at once, it would give an hour of 7, which corrected would
// move to 19:45.
struct TimePhrase {
    std::uint32_t seconds = 0;
    std::optional<PartOfDay> part;
    std::uint32_t subtract = 0;
    std::size_t next = 0;
};

// What one rule made of the words at a position.
struct Step {
    // NoMatch moves the scan on by one word and Recognised by count words; the other two end it.
    // sets_date tells take_lead_in whether a "before" in front of the phrase makes sense.
    enum class Kind { NoMatch, Recognised, Undecided, Past } kind = Kind::NoMatch;
    std::size_t count = 0;
    bool sets_date = false;

    static Step no_match() { return {}; }
    static Step recognised(std::size_t count, bool sets_date) { return {Kind::Recognised, count, sets_date}; }
    static Step undecided() { return {Kind::Undecided, 0, false}; }
    static Step past() { return {Kind::Past, 0, false}; }
};

// Used in a fixed order: scan fills the fields, then found_anything and leftover_day_word say
// whether the reading can be relied on, then resolve combines the fields and taken shows which
// words are left. The rules write straight into the fields, so a later phrase replaces an earlier
// one of the same kind. words_ looks into normal_, so a copy of the object would still look into
// the first one's words.
class ReminderScan {
public:
    // taken_ is sized from normal_, which works because normal_ is declared first; members are
    // initialised in the order of their declaration.
    ReminderScan(std::vector<std::string> normal, const LocalDateTime& now)
        : normal_(std::move(normal)), taken_(normal_.size(), false), now_(now),
          now_seconds_(std::uint32_t(now.time.hour) * kHour + std::uint32_t(now.time.minute) * 60 +
                       std::uint32_t(now.time.second)) {
        words_.assign(normal_.begin(), normal_.end());
    }

    // Runs the scan; Undecided or Past end it at once.
    Step::Kind scan() {
        // For "call anna tomorrow at 5", the first two words match nothing, "tomorrow" sets the
        // date and takes one word, and "at" takes two and sets 5:00. The words left free are "call
        // anna", and resolve later makes the time 17:00.
        std::size_t i = 0;
        while (i < normal_.size()) {
            if (taken_[i]) {
                ++i;
                continue;
            }
            const Step step = try_rules(i);
            if (step.kind == Step::Kind::Undecided || step.kind == Step::Kind::Past) return step.kind;
            if (step.kind == Step::Kind::NoMatch) {
                ++i;
                continue;
            }
            // The words in front are looked at before the phrase is marked, because they can still
            // refuse it: "before" ahead of a time has no reading here.
            if (!take_lead_in(i, step.sets_date)) return Step::Kind::Undecided;
            for (std::size_t k = i; k < i + step.count && k < taken_.size(); ++k) taken_[k] = true;
            i += step.count;
        }
        return Step::Kind::Recognised;
    }

    // A part of day is enough by itself, since resolve gives it an hour.
    bool found_anything() const { return date_ || time_ || part_; }

    bool leftover_day_word() const {
        for (std::size_t i = 0; i < normal_.size(); ++i) {
            if (taken_[i]) continue;
            const std::string_view word = at(i);
            const std::string_view next = at(i + 1);
            if (is_leftover_day_word(word)) return true;
            // An "at" still free in front of a number is a time that could not be read.
            if (word == "at" && number_word(next)) return true;
            // The scan reads "half past" and "quarter to" after words such as "at" or "alle".
            // Standing alone they stay free, and the message is undecided.
            if ((word == "quarter" || word == "half") && (next == "to" || next == "past")) return true;
        }
        return false;
    }

    // Step F; none: undecided.
    std::optional<std::pair<Date, std::optional<std::uint32_t>>> resolve() const {
        std::optional<std::uint32_t> time = time_;
        // A part of day without an hour stands for a fixed one: "domani sera" becomes tomorrow at
        // 20:00.
        if (!time && part_) {
            switch (*part_) {
            case PartOfDay::Morning: time = 9 * kHour; break;
            case PartOfDay::Afternoon: time = 15 * kHour; break;
            case PartOfDay::Evening: time = 20 * kHour; break;
            case PartOfDay::Night:
                // Before 06:00 "stanotte" could be the night still running or the coming one, so
                // neither is assumed.
                if (now_seconds_ < kSixInTheMorning) return std::nullopt;
                time = 22 * kHour;
                break;
            }
        } else if (time && !exact_) {
            // Times worked out from the present moment skip this step. At 03:00 "in 2 hours" is
            // 05:00, and the correction would turn it into 17:00.
            time = corrected(*time);
        }
        if (time && subtract_ > 0) {
            // The numbers are unsigned, so a result before midnight would wrap around. "quarter to
            // 12 am" is 0:00 less 15 minutes, which belongs to the day before, and stays
            // undecided.
            if (*time < subtract_ * 60) return std::nullopt;
            *time -= subtract_ * 60;
        }
        std::optional<Date> date = date_;
        if (date && day_before_) {
            const auto before = shifted(*date, -1);
            // The step back is made only if it does not pass today: "before tomorrow" gives today,
            // and "before today" stays today.
            if (before && *before >= now_.date) date = before;
        } else if (!date) {
            // Without a date, the time falls today if it is still to come and tomorrow otherwise.
            // At 18:00 "alle 9" means tomorrow at 09:00; a time equal to the present second also
            // goes to tomorrow.
            date = time && *time > now_seconds_ ? std::optional(now_.date) : shifted(now_.date, 1);
            if (!date) return std::nullopt;
        }
        // The small hours of "stanotte" belong to the following day: "oggi stanotte alle 2", said
        // in the afternoon, is tomorrow at 02:00. Without a stated date no step is needed, because
        // 02:00 has already passed and the rule above has chosen tomorrow.
        if (date_ && tonight_ && now_seconds_ >= kSixInTheMorning && time && *time < kSixInTheMorning) {
            date = shifted(*date, 1);
            if (!date) return std::nullopt;
        }
        return std::pair{*date, time};
    }

    const std::vector<bool>& taken() const { return taken_; }

private:
    // Past the end this gives an empty word, so the rules can look several words ahead without
    // checking bounds.
    std::string_view at(std::size_t i) const { return i < words_.size() ? words_[i] : std::string_view{}; }

    // Hours read without an exact moment, placed by the part of day.
    std::uint32_t corrected(std::uint32_t seconds) const {
        // Only the hour is moved; the minutes and seconds are added back unchanged at the end.
        std::uint32_t hour = seconds / kHour;
        const std::uint32_t rest = seconds % kHour;
        if (!part_) {
            // With no part of day, 1 to 7 are read as afternoon hours: "alle 5" is 17:00, while
            // "alle 8" stays 08:00.
            if (hour >= 1 && hour <= 7) hour += 12;
        } else {
            switch (*part_) {
            case PartOfDay::Morning:
                // "all'una" arrives as 13, so the morning brings it back to 01:00.
                if (hour == 13) hour = 1;
                break;
            case PartOfDay::Afternoon:
            case PartOfDay::Evening:
                // "alle 8" with an evening word becomes 20:00. An hour of 12 or more is already in
                // place and is not moved again.
                if (hour < 12) hour += 12;
                break;
            case PartOfDay::Night:
                // At night, 9 to 11 are the late evening (21 to 23), 12 is midnight, and the 13 of
                // "all'una" is 01:00. Hours 1 to 8 stay in the morning.
                if (hour >= 9 && hour <= 11) hour += 12;
                else if (hour == 12) hour = 0;
                else if (hour == 13) hour = 1;
                break;
            }
        }
        return hour * kHour + rest;
    }

    // "before" / "prima di" and the connectors in front of a phrase at i.
    bool take_lead_in(std::size_t i, bool sets_date) {
        // "before monday" or "prima di lunedì" takes these words as well and leaves a mark; the
        // day itself is moved in resolve. A "before" in front of a bare time returns false, which
        // makes the message undecided.
        const bool before = i >= 1 && at(i - 1) == "before";
        const bool prima = i >= 2 && at(i - 2) == "prima" && is_any(at(i - 1), {"di", "del", "della"});
        if (before || prima) {
            if (!sets_date) return false;
            day_before_ = true;
            taken_[i - 1] = true;
            if (prima) taken_[i - 2] = true;
            return true;
        }
        // One connector is taken, the one directly in front, and only if an earlier phrase has not
        // claimed it.
        if (i >= 1 && !taken_[i - 1] && is_connector(at(i - 1))) taken_[i - 1] = true;
        return true;
    }

    // A part-of-day word right after a day word ("domani sera"): its one word, if any.
    std::size_t part_after(std::size_t position) {
        // Sets part_ as a side effect and returns how many words the caller must add to its count.
        // It is called after the date is known to be good.
        if (const auto part = part_of_day_word(at(position))) {
            part_ = part;
            return 1;
        }
        return 0;
    }

    // Every date passes through here, so a day that does not exist or lies outside the calendar
    // makes the reading undecided. date_ is overwritten if the message names a second day.
    Step set_date(std::optional<Date> date, std::size_t count) {
        if (!date) return Step::undecided();
        date_ = date;
        return Step::recognised(count, true);
    }

    // The first rule whose opening word fits decides, and number_rules comes last. A number that
    // belongs to a time is taken together with the word before it: in "at 5" the "5" does not
    // reach the date rules.
    Step try_rules(std::size_t i) {
        const std::string_view word = at(i);
        if (word == "oggi" || word == "today") return set_date(now_.date, 1);
        if (word == "domani" || word == "tomorrow" || word == "dopodomani") {
            const Step step = set_date(shifted(now_.date, word == "dopodomani" ? 2 : 1), 1);
            if (step.kind != Step::Kind::Recognised) return step;
            return Step::recognised(1 + part_after(i + 1), true);
        }
        if (word == "day" && at(i + 1) == "after" && at(i + 2) == "tomorrow") return set_date(shifted(now_.date, 2), 3);
        if (word == "stasera" || word == "tonight") return set_part(PartOfDay::Evening);
        if (is_any(word, {"stamani", "stamane", "stamattina"})) return set_part(PartOfDay::Morning);
        if (word == "domattina") {
            part_ = PartOfDay::Morning;
            // Before 06:00 no date is set, and resolve chooses it from the time: at 02:00
            // "domattina alle 8" is today at 08:00, since that is still to come. From 06:00 on it
            // is tomorrow.
            if (now_seconds_ < kSixInTheMorning) return Step::recognised(1, false);
            return set_date(shifted(now_.date, 1), 1);
        }
        if (word == "stanotte") {
            // Set for "stanotte" alone; "tonight" is read as the evening and has no small hours to
            // move.
            tonight_ = true;
            return set_part(PartOfDay::Night);
        }
        if (word == "this") {
            if (const auto part = part_of_day_word(at(i + 1))) {
                part_ = part;
                return set_date(now_.date, 2);
            }
            // Left free here, "this" can still be taken as the connector of the phrase after it,
            // as in "this monday".
            return Step::no_match();
        }
        if (is_any(word, {"mezzogiorno", "midday", "noon"})) {
            time_ = 12 * kHour;
            return Step::recognised(1, false);
        }
        if (word == "all'una") return one_oclock(i);
        if (is_any(word, {"alle", "at", "around"})) {
            std::size_t start = i + 1;
            if (word == "alle" && at(start) == "ore") ++start;
            const auto phrase = time_phrase(start);
            // "alle" announces a time, so failing to read one makes the message undecided. "at"
            // and "around" may also introduce a place ("at the office") and then simply stay in
            // the text.
            if (!phrase) return word == "alle" ? Step::undecided() : Step::no_match();
            return use_time(*phrase, i);
        }
        if (word == "ore") {
            const auto phrase = time_phrase(i + 1);
            return phrase ? use_time(*phrase, i) : Step::no_match();
        }
        if ((word == "per" || word == "verso") && at(i + 1) == "le") {
            const auto phrase = time_phrase(i + 2);
            return phrase ? use_time(*phrase, i) : Step::no_match();
        }
        if (is_any(word, {"in", "tra", "fra"})) return relative_phrase(i);
        if (const auto weekday = weekday_word(word)) return weekday_phrase(i, *weekday);
        return number_rules(i);
    }

    Step set_part(PartOfDay part) {
        part_ = part;
        return Step::recognised(1, false);
    }

    // The part of day is replaced only if the phrase brings its own, so in "stasera alle 8" the
    // evening set by the first word remains and the time becomes 20:00. The count runs from the
    // opening word at i, not from the hour.
    Step use_time(const TimePhrase& phrase, std::size_t i) {
        time_ = phrase.seconds;
        exact_ = false;
        if (phrase.part) part_ = phrase.part;
        subtract_ = phrase.subtract;
        return Step::recognised(phrase.next - i, false);
    }

    Step one_oclock(std::size_t i) {
        // Starts from 13 because "all'una" alone means 13:00. A morning or night word after it is
        // stored as the part, and corrected then moves the hour to 1.
        const auto clock = minutes_after_hour(words_, i + 1, 13, 0);
        if (!clock) return Step::undecided();
        TimePhrase phrase{clock->seconds, std::nullopt, 0, clock->next};
        if (const auto part = part_of_day_phrase(words_, clock->next)) {
            phrase.part = part->part;
            phrase.next = part->next;
        }
        return use_time(phrase, i);
    }

    // Step C, from the hour's position (or "a quarter", "half past" ...).
    std::optional<TimePhrase> time_phrase(std::size_t p) {
        if (at(p) == "a" && at(p + 1) == "quarter") ++p;
        std::optional<std::uint32_t> fixed_minutes;
        std::uint32_t subtract = 0;
        const bool fraction = (at(p) == "half" || at(p) == "quarter") && (at(p + 1) == "past" || at(p + 1) == "to");
        if (fraction) {
            // "half to" is not a way of telling the time.
            if (at(p) == "half" && at(p + 1) == "to") return std::nullopt;
            // "half past 8" fixes the minutes at 30 and the hour at 8; "quarter to 8" keeps 8:00
            // and notes 15 minutes to take off later.
            if (at(p + 1) == "past") fixed_minutes = at(p) == "half" ? 30 : 15;
            else subtract = 15;
            p += 2;
        }
        std::string_view hour_word = at(p);
        Meridiem meridiem = Meridiem::None;
        // Cuts an attached suffix as in "5pm". The leading digit is required so that ordinary
        // words ending in "am" are left whole.
        if (!hour_word.empty() && text::is_ascii_digit(hour_word.front())) {
            for (const auto& [suffix, value] : {std::pair{"a.m", Meridiem::Am}, std::pair{"p.m", Meridiem::Pm},
                                                std::pair{"am", Meridiem::Am}, std::pair{"pm", Meridiem::Pm}}) {
                if (hour_word.ends_with(suffix)) {
                    hour_word.remove_suffix(std::string_view(suffix).size());
                    meridiem = value;
                    break;
                }
            }
        }
        std::uint32_t hour = 0;
        std::uint32_t minutes = fixed_minutes.value_or(0);
        // The suffix has to be gone by now, or the dot in "5p.m" would be taken for the mark
        // between hours and minutes.
        const std::size_t clock_mark = hour_word.find_first_of(":.");
        if (clock_mark != std::string_view::npos) {
            if (fraction) return std::nullopt;
            const std::string_view minute_part = hour_word.substr(clock_mark + 1);
            const auto h = decimal(hour_word.substr(0, clock_mark));
            // Exactly two digits are needed after the mark: "8.30" is a time and "8.5" is not.
            const auto m = minute_part.size() == 2 ? decimal(minute_part) : std::nullopt;
            if (!h || !m) return std::nullopt;
            hour = *h;
            minutes = *m;
        } else {
            const auto h = number_word(hour_word);
            if (!h) return std::nullopt;
            hour = *h;
        }
        // A half or a quarter goes with the twelve-hour clock: "quarter to 17" is refused.
        if (fraction && (hour < 1 || hour > 12)) return std::nullopt;
        std::size_t next = p + 1;
        if (meridiem == Meridiem::None) {
            if (at(next) == "am" || at(next) == "a.m") meridiem = Meridiem::Am;
            else if (at(next) == "pm" || at(next) == "p.m") meridiem = Meridiem::Pm;
            if (meridiem != Meridiem::None) ++next;
        }
        if (at(next) == "o'clock" || at(next) == "oclock") ++next;

        TimePhrase phrase;
        phrase.subtract = subtract;
        if (meridiem != Meridiem::None) {
            if (hour < 1 || hour > 12 || minutes >= 60) return std::nullopt;
            // 12 am is hour 0, 12 pm stays 12, and other pm hours gain 12, so 5 pm is 17.
            if (hour == 12) hour = meridiem == Meridiem::Am ? 0 : 12;
            else if (meridiem == Meridiem::Pm) hour += 12;
            // The part is set even though the hour is final. Without it, corrected would see "5
            // am" as an hour with no part of day and move it to 17:00.
            phrase.part = meridiem == Meridiem::Am ? PartOfDay::Morning : PartOfDay::Afternoon;
            phrase.seconds = hour * kHour + minutes * 60;
            phrase.next = next;
            return phrase;
        }
        if (hour >= 24 || minutes >= 60) return std::nullopt;
        phrase.seconds = hour * kHour + minutes * 60;
        // After a half or a quarter the minutes are known, so none are looked for behind the hour.
        if (!fraction) {
            const auto clock = minutes_after_hour(words_, next, hour, minutes);
            if (!clock) return std::nullopt;
            phrase.seconds = clock->seconds;
            next = clock->next;
        }
        if (const auto part = part_of_day_phrase(words_, next)) {
            phrase.part = part->part;
            next = part->next;
        }
        phrase.next = next;
        return phrase;
    }

    // Step D: "tra mezz'ora", "in 2 hours and a half", "fra 3 giorni".
    Step relative_phrase(std::size_t i) {
        // count includes the opening "in", "tra" or "fra". Anything that is not a duration gives
        // no match, so "in the garden" keeps its words in the text.
        const std::string_view w1 = at(i + 1);
        const std::string_view w2 = at(i + 2);
        std::uint32_t minutes = 0;
        std::uint32_t days = 0;
        bool in_days = false;
        std::size_t count = 0;
        if (w1 == "mezz'ora") {
            minutes = 30, count = 2;
        } else if (w1 == "un'ora") {
            minutes = 60, count = 2;
        } else if (w1 == "half" && w2 == "an" && at(i + 3) == "hour") {
            minutes = 30, count = 4;
        } else if ((w1 == "a" || w1 == "an") && w2 == "hour") {
            minutes = 60, count = 3;
        } else if (w1 == "a" && w2 == "week") {
            days = 7, count = 3, in_days = true;
        } else if (w1 == "a" && w2 == "day") {
            days = 1, count = 3, in_days = true;
        } else if (const auto n = number_word(w1)) {
            count = 3;
            if (is_any(w2, {"min", "mins", "minute", "minutes", "minuto", "minuti"})) minutes = *n;
            else if (is_any(w2, {"hr", "hrs", "ora", "ore", "hour", "hours"})) minutes = 60 * *n;
            else if (is_any(w2, {"day", "days", "giorno", "giorni"})) days = *n, in_days = true;
            else if (is_any(w2, {"week", "weeks", "settimana", "settimane"})) days = 7 * *n, in_days = true;
            else return Step::no_match();
        } else {
            return Step::no_match();
        }
        // The added half is an hour's half, so it needs at least an hour before it: "tra 2 ore e
        // mezza" is 120 + 30 = 150 minutes and takes five words. For days, minutes is 0 and the
        // step is skipped.
        if (minutes >= 60) {
            if (at(i + count) == "e" && (at(i + count + 1) == "mezza" || at(i + count + 1) == "mezzo")) {
                minutes += 30, count += 2;
            } else if (at(i + count) == "and" && at(i + count + 1) == "a" && at(i + count + 2) == "half") {
                minutes += 30, count += 3;
            }
        }
        // Days and weeks set the date alone; the time comes from another phrase or stays open.
        if (in_days) return set_date(shifted(now_.date, days), count);
        // Through the instant, so a daylight-saving change in between is counted right.
        const LocalDateTime later = to_local(from_local(now_) + std::chrono::minutes(minutes));
        if (later.date.year > 9999) return Step::undecided();
        // Seconds are dropped: "in 30 minutes" at 10:15:40 gives 10:45.
        time_ = std::uint32_t(later.time.hour) * kHour + std::uint32_t(later.time.minute) * 60;
        exact_ = true;
        // The date is set too, because the moment may lie past midnight: 23:50 and 30 minutes is
        // 00:20 on the next day.
        return set_date(later.date, count);
    }

    Step weekday_phrase(std::size_t i, int weekday) {
        // Brought to 0 for Monday, the count used by the weekday argument. On a Wednesday (2),
        // Monday (0) is (0 - 2 + 7) % 7 = 5 days ahead. Today's own weekday gives 0 and is read as
        // a week from now.
        const int today = iso_weekday(now_.date) - 1;
        int ahead = (weekday - today + 7) % 7;
        if (ahead == 0) ahead = 7;
        std::size_t count = 1;
        // "prossimo" is taken with the day but does not add a week.
        if (at(i + 1) == "prossimo" || at(i + 1) == "prossima") ++count;
        const Step step = set_date(shifted(now_.date, ahead), count);
        if (step.kind != Step::Kind::Recognised) return step;
        return Step::recognised(count + part_after(i + count), true);
    }

    // Step B.5 for day `day` of `month`, the year word (if any) at `year_at`.
    Step day_of_month(int day, int month, std::size_t count, std::size_t year_at) {
        const std::string_view year_word = at(year_at);
        // Only a word of exactly four digits counts as the year; such a number fits in 32 bits, so
        // decimal has a value here.
        if (year_word.size() == 4 && all_ascii_digits(year_word)) {
            const auto date = real_date(*decimal(year_word), month, day);
            if (!date) return Step::undecided();
            // A past day is reported as past only when its year was written. Without a year it
            // moves to the next one instead.
            if (*date < now_.date) return Step::past();
            return set_date(date, count + 1);
        }
        return set_date(this_or_next_year(day, month), count);
    }

    // Today still counts as this year. If the day does not exist this year there is no result, and
    // later years are not tried: 29 February in a common year stays undecided.
    std::optional<Date> this_or_next_year(std::int64_t day, std::int64_t month) const {
        const auto this_year = real_date(now_.date.year, month, day);
        if (!this_year) return std::nullopt;
        if (*this_year >= now_.date) return this_year;
        return real_date(now_.date.year + 1, month, day);
    }

    std::optional<int> day_number(std::string_view word) const {
        while (word.starts_with("l'")) word.remove_prefix(2);
        const auto n = number_word(word);
        // Anything outside 1 to 31 is not a day; whether the month has that day is checked later
        // by real_date.
        if (!n || *n < 1 || *n > 31) return std::nullopt;
        return int(*n);
    }

    // A number with a month beside it is tried before a number alone, so the "7" of "7 ottobre" is
    // not judged by itself further down.
    Step number_rules(std::size_t i) {
        const std::string_view word = at(i);
        if (const auto d = day_number(word)) {
            if (const auto month = month_name(at(i + 1))) return day_of_month(*d, *month, 2, i + 2);
            if (at(i + 1) == "of") {
                if (const auto month = month_name(at(i + 2))) return day_of_month(*d, *month, 3, i + 3);
            }
        }
        if (word == "the" && at(i + 2) == "of") {
            if (const auto d = day_number(at(i + 1))) {
                if (const auto month = month_name(at(i + 3))) return day_of_month(*d, *month, 4, i + 4);
            }
        }
        if (const auto month = english_month_name(word)) {
            if (const auto d = day_number(at(i + 1))) return day_of_month(*d, *month, 2, i + 2);
        }
        // The colon is required first, so a bare number is not taken for a time. The result still
        // goes through corrected: "5:30" with no part of day becomes 17:30.
        if (word.find(':') != std::string_view::npos) {
            if (const auto clock = parse_clock_time(word)) {
                time_ = *clock;
                exact_ = false;
                return Step::recognised(1, false);
            }
        }
        if (word == "il" || word == "the") {
            const auto d = day_number(at(i + 1));
            // With a month after the number this position gives no match, and the next one reads
            // "7 ottobre" as a whole, taking "il" as its connector. An "of" that leads to no
            // month, as in "the 5 of us", is not a date either.
            if (d && !month_name(at(i + 2)) && at(i + 2) != "of") return set_date(day_this_or_next_month(*d), 2);
        }
        // Plain numbers get in here as well as slashed ones.
        if (!word.empty() && std::ranges::all_of(word, [](char c) { return text::is_ascii_digit(c) || c == '/'; })) {
            return slashed_date(i);
        }
        return Step::no_match();
    }

    // On 20 January "il 5" is 5 February, and on 10 April "il 31" is 31 May. If the day fits
    // neither month, as "il 29" on 30 January of a common year, there is no date. December
    // continues into January of the next year.
    std::optional<Date> day_this_or_next_month(int day) const {
        if (const auto date = real_date(now_.date.year, now_.date.month, day); date && *date >= now_.date) return date;
        const int month = now_.date.month == 12 ? 1 : now_.date.month + 1;
        const int year = now_.date.month == 12 ? now_.date.year + 1 : now_.date.year;
        return real_date(year, month, day);
    }

    // Day and month in the order the interface language writes them; none: undecided.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> day_and_month(std::uint32_t first,
                                                                                std::uint32_t second) {
        if (ui_language() != UiLanguage::English) return std::pair{first, second};
        // English text may put the month first or second, so a number above 12 has to show which
        // is the day: "10/25" and "25/10" both give 25 October, while "3/4" gives nothing.
        if (first <= 12 && second > 12) return std::pair{second, first};
        if (first > 12 && second <= 12) return std::pair{first, second};
        return std::nullopt;
    }

    Step slashed_date(std::size_t i) {
        // "1/2 kg" or "2 kg" is an amount and stays in the text.
        if (is_quantity_unit(at(i + 1))) return Step::no_match();
        const auto parts = slash_numbers(at(i));
        if (!parts) return Step::undecided();
        const bool context = i >= 1 && is_date_context(at(i - 1));
        const bool after_weekday = i >= 1 && weekday_word(at(i - 1)).has_value();
        // Two numbers could also be a fraction, so they count as a date only after a word such as
        // "on" or "entro", or after a weekday.
        if (parts->size() == 2 && (context || after_weekday)) {
            const auto order = day_and_month((*parts)[0], (*parts)[1]);
            if (!order) return Step::undecided();
            return set_date(this_or_next_year(order->first, order->second), 1);
        }
        if (parts->size() == 3) {
            const auto order = day_and_month((*parts)[0], (*parts)[1]);
            if (!order) return Step::undecided();
            std::int64_t year = (*parts)[2];
            // A short year belongs to this century: "7/10/26" is in 2026.
            if (year < 100) year += 2000;
            const auto date = real_date(year, order->second, order->first);
            if (!date) return Step::undecided();
            if (*date < now_.date) return Step::past();
            return set_date(date, 1);
        }
        // Reached by a number with no clear meaning. "buy 3 apples" ends here or at the failed
        // split above, and both leave the message undecided rather than risk missing a date.
        return Step::undecided();
    }

    std::vector<std::string> normal_;
    std::vector<std::string_view> words_;
    // Runs parallel to normal_ and to the typed words, so a position means the same word in all of
    // them.
    std::vector<bool> taken_;
    LocalDateTime now_;
    std::uint32_t now_seconds_ = 0;

    std::optional<Date> date_;
    std::optional<std::uint32_t> time_;
    // True when time_ was worked out from the present moment, which shields it from corrected.
    bool exact_ = false;
    std::optional<PartOfDay> part_;
    // Minutes still to be taken off time_ in resolve, after the hour has been placed.
    std::uint32_t subtract_ = 0;
    bool day_before_ = false;
    bool tonight_ = false;
};

// Step G.2 and G.3: the lead-in words of the text ("di", "che", "i need to", "on" ...).
std::string_view without_lead_ins(std::string_view text) {
    // This text is as the user typed it, so "dovrò" is listed with and without its accent.
    static constexpr std::array<std::string_view, 18> kMarkers = {
        "di", "che", "a", "e", "devo", "dovrò", "dovro", "i need to", "i have to", "i must", "i should", "to",
        "that", "about", "and", "of", "for", "on",
    };
    // Marks and lead-in words are removed in turn until neither is found: ": che devo chiamare"
    // loses the colon, then "che", then "devo", and "chiamare" remains. Every round that continues
    // removes a word, so the loop ends.
    for (;;) {
        while (!text.empty()) {
            const auto c = utf8::decode_at(text, 0);
            const bool mark = c.code_point == ',' || c.code_point == '-' || c.code_point == '.' ||
                              c.code_point == ':' || c.code_point == ';';
            if (!mark && !utf8::is_white_space(c.code_point)) break;
            text.remove_prefix(c.length);
        }
        const auto marker = std::ranges::find_if(kMarkers, [&](std::string_view m) { return text::starts_with_phrase(text, m); });
        if (marker == kMarkers.end()) break;
        text.remove_prefix(marker->size());
    }
    return text;
}

std::string without_leading_preposition(std::string text) {
    for (;;) {
        text = organizer::trim_end_whitespace(text);
        const std::size_t blank = text.find(' ');
        // A single remaining word is kept even if it is a preposition, so this step does not empty
        // the text.
        if (blank == std::string::npos) return text;
        std::string first = text.substr(0, blank);
        // The lower-case copy serves the comparison alone; the text keeps its capitals.
        std::ranges::transform(first, first.begin(), text::ascii_lower);
        if (first != "on" && first != "at" && first != "by") return text;
        text.erase(0, blank + 1);
    }
}

}  // namespace

// There are two ways of not giving a reminder: nullopt means the rules could not decide, while an
// error inside the reading means they did understand and the request cannot be met (recurring,
// past or without usable text).
std::optional<chat::ReminderReading> parse_reminder_phrase(std::string_view message, const LocalDateTime& now) {
    // A. The starter cut, the words as typed and in their normal form.
    std::string_view rest = text::strip_leading_fillers(utf8::trim(message));
    // The starter is optional: a message without one is read from its first word.
    if (const auto starter = std::ranges::find_if(tables::REMINDER_STARTERS,
                                                  [&](std::string_view s) { return text::starts_with_phrase(rest, s); });
        starter != tables::REMINDER_STARTERS.end()) {
        rest.remove_prefix(starter->size());
    }
    // Two lists with the same positions: the rules read the normal forms, and the text is put
    // together from the typed words, which keep their capitals and accents.
    const std::vector<std::string> typed = organizer::split_words(rest);
    if (typed.empty()) return std::nullopt;
    std::vector<std::string> normal;
    normal.reserve(typed.size());
    for (const std::string& word : typed) normal.push_back(normal_word(word));
    {
        const std::vector<std::string_view> views(normal.begin(), normal.end());
        // Tested before the scan, which would read "every monday" as the next Monday and save a
        // single reminder.
        if (is_repeating_request(views)) return chat::ReminderReading(std::unexpected(text::ModelAnswerError::recurring()));
    }

    // B. Scan; E. leftover check; F. resolution.
    ReminderScan scan(normal, now);
    switch (scan.scan()) {
    case Step::Kind::Undecided: return std::nullopt;
    case Step::Kind::Past: return chat::ReminderReading(std::unexpected(text::ModelAnswerError::past_date()));
    default: break;
    }
    // With no day or time found there is nothing to date, and with such a word left over the date
    // found may be wrong. Both checks need a finished scan.
    if (!scan.found_anything() || scan.leftover_day_word()) return std::nullopt;
    const auto moment = scan.resolve();
    if (!moment) return std::nullopt;

    // G. The free words are the text.
    std::string joined;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (scan.taken()[i]) continue;
        if (!joined.empty()) joined += ' ';
        joined += typed[i];
    }
    // The cleaning runs on the joined words, since a lead-in may reach the front only after the
    // date before it has been taken out.
    auto text = finish_reminder_text(without_leading_preposition(std::string(without_lead_ins(joined))));
    if (!text) return chat::ReminderReading(std::unexpected(text.error()));
    return chat::reject_past_reminder(ParsedReminder{std::move(*text), moment->second, moment->first}, now);
}

}  // namespace brivo::chat
