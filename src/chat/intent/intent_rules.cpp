// Rule-based intent detection: the message is normalised once, its greetings and
// politeness cut, and the steps below run in a fixed order; the first that decides
// wins. Phrase tests are byte prefixes of that one normalised copy.

#include "chat/intent/intent_rules.h"

#include "chat/calc/calculator.h"
#include "chat/intent/internal/intent_tables.h"
#include "chat/intent/internal/intent_words.h"
#include "chat/intent/writing_rules.h"
#include "common/utf8.h"
#include "text/chat_text.h"

#include <algorithm>

namespace brivo::chat {

namespace {

using Words = std::span<const std::string_view>;

bool is_spend_word(std::string_view word) {
    return text::is_one_of(word, tables::SPEND_WORDS) || word.starts_with("costat");
}

bool is_help(std::string_view rest, std::size_t word_count) {
    return std::ranges::any_of(tables::HELP_PHRASES, [&](std::string_view phrase) {
        // "aiuto" and "help me" ask for help; "aiuto con la bolletta della luce" does not.
        return text::starts_with_phrase(rest, phrase) && word_count <= text::chat_words(phrase).size() + 1;
    });
}

bool is_spending(std::string_view rest, Words words) {
    if (text::starts_with_any(rest, tables::SPENDING_PHRASES)) {
        return true;
    }
    return (text::starts_with_phrase(rest, "quanto") || text::starts_with_phrase(rest, "how much")) &&
           std::ranges::any_of(words, is_spend_word);
}

// Writing requests: an e-mail, a message, proofreading, rephrasing, a summary, a
// translation.
std::optional<ChatIntent> writing_step(std::string_view rest, std::string_view message, bool has_attachment) {
    if (std::optional<intent::Writing> writing = writing_request(rest, message, has_attachment)) {
        return std::move(*writing);
    }
    return std::nullopt;
}

// Step 12 onwards: a search that names its object, else small talk or undecided.
std::optional<ChatIntent> search_or_small_talk(std::string_view text, std::string_view rest, Words words,
                                               bool genuine) {
    if (genuine) {
        const SearchScope scope = search_scope_words(words);
        const bool names_thing = scope != SearchScope::Both || text::starts_with_any(rest, tables::RETRIEVAL_PHRASES) ||
                                 std::ranges::any_of(words, names_object) || short_search(rest);
        if (names_thing) {
            return intent::Search{scope};
        }
    }
    if (text::starts_with_any(rest, tables::SMALL_TALK_PHRASES) || rest.starts_with("sei ") ||
        rest.starts_with("you are ")) {
        return intent::Chat{};
    }
    if (needs_model_intent_normalized(text)) {
        return std::nullopt;
    }
    return intent::Chat{};
}

}  // namespace

bool needs_model_intent_normalized(std::string_view text) {
    const std::vector<std::string_view> words = text::chat_words(text);
    return words.size() > 2 && (text.find('?') != std::string_view::npos ||
                                std::ranges::any_of(words, [](std::string_view word) {
                                    return text::is_one_of(word, tables::REQUEST_WORDS);
                                }));
}

bool needs_model_intent(std::string_view message) { return needs_model_intent_normalized(text::normalize_apostrophes(message)); }

// A fixed day, so the same message is a calculation on any day; refusals count.
bool is_calculation(std::string_view text) { return calculate(text, Date{2026, 1, 1}).has_value(); }

std::optional<std::string> note_text_from_request(std::string_view message) {
    std::string_view rest = text::strip_leading_fillers(utf8::trim(message));
    const std::optional<std::string_view> starter = text::first_phrase(rest, tables::NOTE_STARTERS);
    if (!starter) {
        return std::nullopt;
    }
    const auto skip = [&rest](std::string_view punctuation) {
        while (!rest.empty()) {
            const utf8::DecodedChar c = utf8::decode_at(rest, 0);
            const bool listed = c.code_point < 0x80 && punctuation.find(static_cast<char>(c.code_point)) != std::string_view::npos;
            if (!utf8::is_white_space(c.code_point) && !listed) {
                break;
            }
            rest.remove_prefix(c.length);
        }
    };
    rest.remove_prefix(starter->size());
    skip(",-.:");
    if (const std::optional<std::string_view> lead_in = text::first_phrase(rest, tables::NOTE_LEAD_INS)) {
        rest.remove_prefix(lead_in->size());
        skip(",-:");
    }
    const std::string_view text = utf8::trim(text::trim_quote_marks(utf8::trim(rest)));
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<ChatIntent> detect_intent_rules(std::string_view message, bool has_attachment) {
    // 1. One normalised copy; every phrase test below is a prefix of `rest`.
    const std::string text = text::normalize_apostrophes(message);
    const std::string_view rest = text::strip_leading_fillers(text);
    if (rest.empty()) {
        return intent::Chat{};
    }
    const std::vector<std::string_view> words = text::chat_words(rest);

    // 2. Reminders come before notes: "Promemoria: nota per la riunione".
    if (text::starts_with_any(rest, tables::REMINDER_STARTERS)) {
        return intent::Reminder{};
    }
    // 3. A note starter with nothing after it is conversation, never an empty note.
    if (text::starts_with_any(rest, tables::NOTE_STARTERS)) {
        if (std::optional<std::string> note = note_text_from_request(message)) {
            return intent::Note{std::move(*note)};
        }
        return intent::Chat{};
    }
    // 4. Writing.
    if (std::optional<ChatIntent> writing = writing_step(rest, message, has_attachment)) {
        return writing;
    }
    // 5. Help.
    if (is_help(rest, words.size())) {
        return intent::Help{};
    }
    // 6. Spending.
    if (is_spending(rest, words)) {
        return intent::Spending{};
    }
    // 7. Focus timer.
    const bool focus_word =
        std::ranges::any_of(words, [](std::string_view word) { return text::is_one_of(word, tables::FOCUS_WORDS); });
    if (focus_word && text::starts_with_any(rest, tables::FOCUS_STARTERS)) {
        return intent::Focus{focus_request(words, words)};
    }
    // 8. Calculation.
    const bool search_phrase = text::starts_with_any(rest, tables::SEARCH_PHRASES);
    if (!search_phrase && is_calculation(rest)) {
        return intent::Calc{};
    }
    // 9. A search verb used for something else ("cerca di capire") is no search.
    const bool genuine = search_phrase && !text::starts_with_any(rest, tables::SEARCH_EXCLUSIONS) &&
                         !text::starts_with_phrase(rest, "search me");
    const bool retrieval = text::starts_with_any(rest, tables::RETRIEVAL_PHRASES);
    if (has_attachment) {
        // 10. With a document at hand a search must name a scope or ask to retrieve.
        if (!retrieval && (!genuine || search_scope_words(words) == SearchScope::Both)) {
            return intent::DocumentQuestion{document_task_words(words, rest)};
        }
    } else if (text::starts_with_any(rest, tables::DOCUMENT_QUESTION_PHRASES)) {
        // 11. The document-question handler then asks for a document.
        return intent::DocumentQuestion{{DocumentTaskKind::Summary, {}}};
    }
    // 12 and 13.
    return search_or_small_talk(text, rest, words, genuine);
}

}  // namespace brivo::chat
