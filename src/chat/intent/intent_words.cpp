// The word-level readers of the intent rules: a focus request, the scope of a
// search, the task asked of an attached document and the short search test.

#include "chat/intent/day_words.h"
#include "chat/intent/intent_rules.h"
#include "chat/intent/internal/intent_tables.h"
#include "chat/intent/internal/intent_words.h"
#include "chat/intent/languages.h"
#include "common/utf8.h"
#include "text/chat_text.h"

#include <algorithm>

namespace brivo::chat {

namespace {

using Words = std::span<const std::string_view>;

std::string_view word_at(Words words, std::size_t position) {
    return position < words.size() ? words[position] : std::string_view{};
}

// Minutes added to an hour must stay below a full hour; no number, 0 and 60 or more all fail.
bool is_small_minutes(std::optional<std::uint32_t> n) { return n && *n >= 1 && *n <= 59; }

// What the words after an hour unit add: "e mezza", "e un quarto", "e 20",
// "and a quarter", "and a half", "and 20".
std::uint32_t minutes_added(Words words, std::size_t at) {
    // `at` is the position just after the hour unit. Whatever is not understood adds 0, so the
    // caller can sum the result without a check.
    const std::string_view link = word_at(words, at);
    const std::string_view first = word_at(words, at + 1);
    const std::string_view second = word_at(words, at + 2);
    if (link == "e") {
        if (first == "mezza" || first == "mezzo") {
            return 30;
        }
        if (first == "un" && second == "quarto") {
            return 15;
        }
        // Without this, number_word would read the article as 1, and "2 ore e una pausa" would
        // become 121 minutes.
        if (first == "un" || first == "uno" || first == "una") {
            return 0;
        }
    } else if (link == "and") {
        if (first == "a" && second == "quarter") {
            return 15;
        }
        if (first == "a" && second == "half") {
            return 30;
        }
    } else {
        return 0;
    }
    const std::optional<std::uint32_t> n = number_word(first);
    return is_small_minutes(n) ? *n : 0;
}

std::size_t letters(std::string_view word) { return utf8::count_chars(word); }

}  // namespace

// Stop words are sought in `words` and durations in `duration_words`; detect_intent_rules passes
// the same list for both, focus_from_words a list made from its own text. A stop word wins even
// when a duration is also named.
FocusRequest focus_request(Words words, Words duration_words) {
    if (std::ranges::any_of(words, [](std::string_view w) { return text::is_one_of(w, tables::FOCUS_STOP_WORDS); })) {
        return FocusRequest::stop_request();
    }
    const Words w = duration_words;
    for (std::size_t k = 0; k < w.size(); ++k) {
        bool half_hour = false;
        std::size_t unit_at = k + 1;
        std::uint32_t n = 0;
        // The apostrophe separates "mezz" from "ora", so the unit is the next word; "half an hour"
        // has "an" in between and needs one position more.
        if (w[k] == "mezz") {
            half_hour = true;  // "mezz'ora"
        } else if (w[k] == "half" && word_at(w, k + 1) == "an") {
            half_hour = true;  // "half an hour"
            unit_at = k + 2;
        } else {
            std::optional<std::uint32_t> number = number_word(w[k]);
            // "a" and "an" are not in the number table. They count as 1 only directly before an
            // hour unit; elsewhere they give no number and the scan moves on.
            if ((w[k] == "a" || w[k] == "an") && text::is_one_of(word_at(w, k + 1), tables::HOUR_UNITS)) {
                number = number.value_or(1);  // "an hour"
            }
            if (!number) {
                continue;
            }
            n = *number;
        }
        if (k != 0 && text::is_one_of(w[k - 1], tables::CLOCK_WORDS)) {
            continue;  // "alle 15": a time of day, not a duration
        }
        const std::string_view unit = word_at(w, unit_at);
        std::uint32_t minutes = 0;
        if (text::is_one_of(unit, tables::HOUR_UNITS)) {
            // "2 ore e un quarto" gives 2 * 60 + 15 = 135, "mezz'ora" gives 30. number_word
            // returns at most 999, so the product cannot overflow.
            minutes = (half_hour ? 30 : n * 60) + minutes_added(w, unit_at + 1);
        } else if (half_hour) {
            continue;
        } else if (text::is_one_of(unit, tables::MINUTE_UNITS)) {
            minutes = n;
        } else if (text::is_one_of(unit, tables::OTHER_UNITS)) {
            return FocusRequest::start();  // seconds or days: not a focus length
        } else if (w[k] == "un" || w[k] == "uno" || w[k] == "una" || w[k] == "a" || w[k] == "an") {
            continue;  // an article, not a count
        } else {
            // A number with no known unit is taken as minutes, so a bare "25" gives 25.
            minutes = n;
        }
        // A zero length, as in "0 minuti", is passed over and a later duration can still be used.
        if (minutes != 0) {
            return FocusRequest::start(minutes);
        }
    }
    return FocusRequest::start();
}

FocusRequest focus_from_words(Words words, std::string_view text) {
    // The words are views into this string, so it has to stay alive until focus_request returns.
    const std::string normalized = text::normalize_apostrophes(text);
    const std::vector<std::string_view> duration_words = text::chat_words(normalized);
    return focus_request(words, duration_words);
}

SearchScope search_scope_words(Words words) {
    bool computer = false;
    bool archive = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // The letter count matters only for "folder": "cartell" already has seven letters, while
        // "folder" has six and passes here only with an ending. "documenti" counts as a place only
        // after one of INSIDE_WORDS, since otherwise it may be the thing sought.
        if (text::is_one_of(word, tables::COMPUTER_WORDS) ||
            (letters(word) >= 7 && (word.starts_with("cartell") || word.starts_with("folder"))) ||
            ((word == "documenti" || word == "documents") && i > 0 && text::is_one_of(words[i - 1], tables::INSIDE_WORDS))) {
            computer = true;
        }
        if (text::is_one_of(word, tables::ARCHIVE_WORDS) || word.starts_with("sistemat") ||
            (letters(word) >= 9 && word.starts_with("riordinat"))) {
            archive = true;
        }
    }
    if (archive && !computer) {
        return SearchScope::Archive;
    }
    if (computer && !archive) {
        return SearchScope::Computer;
    }
    // Reached when both places are named and also when neither is. detect_intent_rules and
    // search_or_small_talk therefore treat Both as "no single place named".
    return SearchScope::Both;
}

DocumentTask document_task_words(Words words, std::string_view text) {
    // The tests run in order of priority: translation, deadlines, summary, then question. A
    // request to translate a summary is thus a translation.
    const bool translate = std::ranges::any_of(words, [](std::string_view word) {
        return (letters(word) > 4 && word.starts_with("tradu")) || (letters(word) > 7 && word.starts_with("translat"));
    });
    if (translate) {
        // The first word that names a language decides the target; with none, the translation goes
        // into English.
        for (const std::string_view word : words) {
            if (const std::optional<std::string_view> language = language_italian_name(word)) {
                return {DocumentTaskKind::Translate, std::string(*language)};
            }
        }
        return {DocumentTaskKind::Translate, "inglese"};
    }
    const bool deadlines = std::ranges::any_of(words, [](std::string_view word) {
        return text::is_one_of(word, tables::DEADLINE_WORDS) || word.starts_with("scadenz") || word.starts_with("deadline");
    });
    if (deadlines) {
        return {DocumentTaskKind::Deadlines, {}};
    }
    const bool summary_word = std::ranges::any_of(words, [](std::string_view word) {
        return word.starts_with("riassum") || word.starts_with("summar") || text::is_one_of(word, tables::SUMMARY_WORDS);
    });
    // Phrases are searched for anywhere in the text, not only at its start as the other phrase
    // tests do.
    const bool summary_phrase = std::ranges::any_of(
        tables::SUMMARY_PHRASES, [text](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
    if (summary_word || summary_phrase) {
        return {DocumentTaskKind::Summary, {}};
    }
    return {DocumentTaskKind::Question, {}};
}

bool short_search(std::string_view rest) {
    // This is the last test by which search_or_small_talk accepts a search, so a few plain words
    // after the verb suffice even if names_object knows none of them. A verb with nothing after it
    // does not pass.
    const std::optional<std::string_view> verb = text::first_phrase(rest, tables::SEARCH_VERBS);
    if (!verb) {
        return false;
    }
    const std::vector<std::string_view> after = text::chat_words(rest.substr(verb->size()));
    return !after.empty() && after.size() <= 4 &&
           std::ranges::none_of(after, [](std::string_view word) { return text::is_one_of(word, tables::NOT_SHORT_SEARCH_WORDS); });
}

}  // namespace brivo::chat
