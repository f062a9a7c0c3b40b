// calculate runs its steps in a fixed order: preparation, the word list, VAT,
// date questions, percent forms, and finally the arithmetic expression.

#include "chat/calc/calculator.h"

#include "chat/calc/calc_numbers.h"
#include "chat/calc/date_question.h"
#include "chat/calc/internal/calc_texts.h"
#include "chat/calc/internal/expression.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/amounts.h"
#include "organizer/words.h"
#include "text/chat_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

namespace brivo::chat {

namespace {

using Words = std::vector<std::string>;

// Counts the opening parentheses of the whole expression, not their nesting depth.
constexpr std::size_t MAX_OPEN_PARENTHESES = 30;

bool is_any(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::find(list, word) != list.end();
}

std::size_t letters(std::string_view word) { return utf8::count_chars(word); }

std::string join(const Words& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) {
            out += ' ';
        }
        out += word;
    }
    return out;
}

// Symbols made words or ASCII, trailing "!.=?" dropped, single blanks.
std::string prepare(std::string_view message) {
    std::string text;
    std::size_t at = 0;
    while (at < message.size()) {
        const utf8::DecodedChar c = utf8::decode_at(message, at);
        switch (c.code_point) {
            // The blanks around it make "50€" two words, an amount and "euro".
            case U'\u20AC': text += " euro "; break;
            case U'\u00D7': text += '*'; break;
            case U'\u00F7': text += '/'; break;
            case U'\u2212':
            case U'\u2013': text += '-'; break;
            default: utf8::append(text, c.code_point); break;
        }
        at += c.length;
    }
    std::u32string chars = utf8::decode(text);
    // Blanks are dropped together with the marks, so "12 + 3 = ?" ends as "12 + 3". A message made
    // only of these becomes empty, which calculate answers with none.
    while (!chars.empty() && (utf8::is_white_space(chars.back()) || chars.back() == U'!' || chars.back() == U'.' ||
                              chars.back() == U'=' || chars.back() == U'?')) {
        chars.pop_back();
    }
    return join(organizer::split_words(utf8::encode(chars)));
}

// The words that the VAT, date and percent steps look at. Quotes and parentheses become blanks, so
// "l'iva" yields "l" and "iva". Marks are trimmed only at the end of a word, which keeps those
// inside "1.234,50". Parentheses are lost here, so the arithmetic step reads the prepared text
// instead.
Words word_list(const std::string& prepared) {
    std::u32string chars = utf8::decode(prepared);
    for (char32_t& c : chars) {
        if (c == U'\u00AB' || c == U'\u00BB' || c == U'"' || c == U'\'' || c == U'(' || c == U')' || c == U'!' ||
            c == U';' || c == U'?' || c == U'\u00B0') {
            c = U' ';
        }
    }
    Words words;
    for (std::string word : organizer::split_words(utf8::encode(chars))) {
        while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ':')) {
            word.pop_back();
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

// Past the end this gives an empty view, which matches no word list and does not parse as a
// number, so callers can look ahead without checking bounds. The view points into `words` and must
// not outlive it.
std::string_view word_at(const Words& words, std::size_t i) { return i < words.size() ? std::string_view(words[i]) : ""; }

// Recognizes words saying that the amount already contains the tax. Stems need a minimum length
// and the shortest forms must match exactly: "ivato" and "inclusa" count, "iva" does not.
bool is_removal_word(std::string_view w) {
    const std::size_t n = letters(w);
    const auto begins = [w](std::initializer_list<std::string_view> stems) {
        return std::ranges::any_of(stems, [w](std::string_view stem) { return w.starts_with(stem); });
    };
    return (n >= 7 && begins({"scorpor", "inclus", "compres", "ivat", "includ", "remov", "extract"})) ||
           (n == 6 && begins({"inclus", "ivat", "includ", "remov"})) ||
           (n == 5 && (begins({"ivat"}) || is_any(w, {"remov", "lordo", "lorda", "lordi", "gross"}))) ||
           (n == 4 && is_any(w, {"ivat", "incl"}));
}

bool is_italian_rate(double rate) { return rate == 4 || rate == 5 || rate == 10 || rate == 22; }

// Answers a VAT question from the numbers among the words, sorted into rates and plain amounts.
// Without a plain number it returns none and calculate goes on to its other steps; a bad rate or
// amount gets a refusal sentence, which ends the search.
std::optional<std::string> vat(const Words& words) {
    struct VatNumber {
        double value;
        bool rate;
    };
    std::vector<VatNumber> numbers;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view w = words[i];
        const bool percent_sign = w.ends_with('%');
        if (percent_sign) {
            w.remove_suffix(1);
        }
        const std::optional<double> value = parse_number(w);
        if (!value) {
            continue;
        }
        const std::string_view next = word_at(words, i + 1);
        // A number is a rate by its own "%", by the word or words after it ("22 percent", "22 per
        // cento"), or by the word before it ("al 22").
        const bool rate = percent_sign || is_any(next, {"%", "percent", "percento"}) ||
                          (next == "per" && word_at(words, i + 2) == "cento") ||
                          (i >= 1 && is_any(words[i - 1], {"al", "at", "rate", "aliquota"}));
        numbers.push_back({*value, rate});
    }
    const auto first_of = [&numbers](bool rate) {
        return std::ranges::find_if(numbers, [rate](const VatNumber& n) { return n.rate == rate; });
    };
    if (first_of(false) == numbers.end()) {
        return std::nullopt;
    }
    const bool italian = ui_language() == UiLanguage::Italian;
    double rate = 22;
    double amount = 0;
    // With a marked rate the order does not matter: "100 iva 22%" and "iva 22% su 100" both give
    // rate 22 and amount 100.
    if (first_of(true) != numbers.end()) {
        rate = first_of(true)->value;
        amount = first_of(false)->value;
    } else if (numbers.size() == 1) {
        // Italian falls back on the rate of 22 set above, so "iva su 100" is answered; in English
        // there is no default and the rate is asked for.
        if (!italian) {
            return calc_texts::VAT_RATE_MISSING.str();
        }
        amount = numbers[0].value;
    } else if (italian) {
        // Neither number is marked, so position decides. "iva 10 250" takes 10 as the rate because
        // it is one of the four accepted; otherwise the first number is the amount and the rate
        // stays 22.
        if (is_italian_rate(numbers[0].value)) {
            rate = numbers[0].value;
            amount = numbers[1].value;
        } else {
            amount = numbers[0].value;
        }
    } else {
        if (!(numbers[0].value > 0 && numbers[0].value < 100)) {
            return calc_texts::VAT_RATE_MISSING.str();
        }
        rate = numbers[0].value;
        amount = numbers[1].value;
    }
    if (italian ? !is_italian_rate(rate) : !(rate > 0 && rate < 100)) {
        return fill(calc_texts::VAT_RATE_REFUSED, format_number(rate));
    }
    // The upper bound also meets the precondition of cents_of.
    if (!(amount > 0 && amount <= CALC_LIMIT)) {
        return calc_texts::VAT_AMOUNT_REFUSED.str();
    }
    const long long cents = cents_of(amount);
    if (std::ranges::any_of(words, is_removal_word)) {
        // The amount is 100 + rate percent of the net: 122.00 at 22 is 12200 * 100 / 122 = 10000
        // cents. The tax is then the difference, so net and tax add up to the given amount exactly
        // despite rounding.
        const auto net = static_cast<long long>(std::round(static_cast<double>(cents) * 100 / (rate + 100)));
        return fill(calc_texts::VAT_REMOVED, organizer::format_cents(cents), organizer::format_cents(net), format_number(rate),
                    organizer::format_cents(cents - net));
    }
    // The tax is rounded to a cent before it is added: 9.99 at 22 gives 219.78, so 220 cents and a
    // total of 12.19.
    const auto tax = static_cast<long long>(std::round(rate * static_cast<double>(cents) / 100));
    return fill(calc_texts::VAT_ADDED, organizer::format_cents(cents), format_number(rate), organizer::format_cents(tax),
                organizer::format_cents(cents + tax));
}

bool shows(double x) { return std::isfinite(x) && std::fabs(x) <= CALC_LIMIT; }

double two_decimals(double x) { return std::round(x * 100) / 100; }

// Looks for "from X to Y" anywhere in the words first, and only then for "X of Y". A match whose
// neighbours are not numbers is passed over and the search goes on.
std::optional<std::string> percent_forms(const Words& all) {
    Words words;
    // Dropping "out" makes "20 out of 80" read as "20 of 80".
    std::ranges::copy_if(all, std::back_inserter(words), [](const std::string& w) { return w != "out"; });
    const std::string too_big = calc_texts::TOO_BIG.str();
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!is_any(words[i], {"da", "dal", "dai", "from"}) || !is_any(word_at(words, i + 2), {"a", "al", "ai", "to"})) {
            continue;
        }
        const std::optional<double> x = parse_number(word_at(words, i + 1));
        const std::optional<double> y = parse_number(word_at(words, i + 3));
        if (!x || !y) {
            continue;
        }
        if (*x == 0) {
            return calc_texts::CHANGE_FROM_ZERO.str();
        }
        // Rounded before its sign is tested, so a change too small to show counts as none: from
        // 100000 to 100001 is 0.001 percent, which becomes 0. From 80 to 100 gives 25.
        const double p = two_decimals((*y - *x) / std::fabs(*x) * 100);
        if (!shows(*x) || !shows(*y) || !shows(p)) {
            return too_big;
        }
        if (p > 0) {
            return fill(calc_texts::CHANGE_UP, format_number(*x), format_number(*y), format_number(p));
        }
        if (p < 0) {
            // The sentence itself says that the value fell, so the percentage is passed without
            // its minus.
            return fill(calc_texts::CHANGE_DOWN, format_number(*x), format_number(*y), format_number(-p));
        }
        return fill(calc_texts::CHANGE_NONE, format_number(*x), format_number(*y));
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Both neighbours must be numbers: "20 of 80" gives 25 percent. In "20 percent of 80" the
        // word before "of" is "percent", so the phrase is left to the arithmetic step.
        if (!is_any(word_at(words, i + 1), {"di", "su", "of", "over", "rispetto"})) {
            continue;
        }
        const std::optional<double> x = parse_number(words[i]);
        const std::optional<double> y = parse_number(word_at(words, i + 2));
        if (!x || !y) {
            continue;
        }
        if (*y == 0) {
            return calc_texts::SHARE_OF_ZERO.str();
        }
        const double p = two_decimals(*x / *y * 100);
        if (!shows(*x) || !shows(*y) || !shows(p)) {
            return too_big;
        }
        return fill(calc_texts::SHARE, format_number(*x), format_number(p), format_number(*y));
    }
    return std::nullopt;
}

// Lead-in phrases removed before the arithmetic. A phrase matches only at a word boundary, so
// "calcola" does not bite into "calcolami".
constexpr std::array<std::string_view, 23> PREFIXES = {
    "quanto fa", "quanto viene", "quanto e", "quant'e", "calcolami", "calcolare", "calcola", "fammi il calcolo di",
    "fammi il conto di", "fai il calcolo di", "fai il conto di", "il risultato di", "risultato di", "fa", "what is",
    "what's", "whats", "how much is", "calculate", "compute", "work out", "the result of", "result of",
};

bool is_alphanumeric(char32_t c) {
    return (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) || unicode::is_letter_or_digit(c);
}

std::string_view skip_blanks_and_colons(std::string_view text) {
    while (!text.empty()) {
        const utf8::DecodedChar c = utf8::decode_at(text, 0);
        if (!utf8::is_white_space(c.code_point) && c.code_point != U':') {
            break;
        }
        text.remove_prefix(c.length);
    }
    return text;
}

// Strips lead-ins repeatedly, so "calcola: quanto fa 3+4" leaves "3+4". Each pass removes a phrase
// or returns, so the loop ends. The result is a view into the caller's text.
std::string_view expression_text(std::string_view text) {
    while (true) {
        text = skip_blanks_and_colons(text);
        const auto prefix = std::ranges::find_if(PREFIXES, [text](std::string_view phrase) {
            return text.starts_with(phrase) &&
                   (text.size() == phrase.size() || !is_alphanumeric(utf8::decode_at(text, phrase.size()).code_point));
        });
        if (prefix == PREFIXES.end()) {
            return text;
        }
        text.remove_prefix(prefix->size());
    }
}

// Answers only when the whole text is one calculation. Text that does not tokenize or evaluate
// gives none, while division by zero and oversized results get their own sentence.
std::optional<std::string> expression(const std::string& prepared) {
    const std::string_view text = expression_text(prepared);
    const std::optional<CalcTokens> tokens = tokenize_expression(text);
    if (!tokens) {
        return std::nullopt;
    }
    const auto opens = std::ranges::count_if(tokens->tokens, [](const CalcToken& t) { return t.kind == CalcTokenKind::Open; });
    if (static_cast<std::size_t>(opens) > MAX_OPEN_PARENTHESES) {
        return std::nullopt;
    }
    const auto value = evaluate_expression(tokens->tokens);
    if (!value) {
        if (value.error() == CalcEvalError::DivisionByZero) {
            return calc_texts::DIVISION_BY_ZERO.str();
        }
        return std::nullopt;
    }
    if (value->consumed != tokens->tokens.size() || value->operations == 0) {
        return std::nullopt;  // leftovers, or a bare number such as "42"
    }
    // Must come before cents_of, which relies on this bound.
    if (!shows(value->value)) {
        return calc_texts::TOO_BIG.str();
    }
    // The echoed calculation leaves out the currency words, so "50 euro + 10 euro" is shown as "50
    // + 10". The lead-in phrases are already gone from `text`.
    Words shown;
    for (std::string& word : organizer::split_words(text)) {
        if (!is_any(word, {"eur", "euro", "euros"})) {
            shown.push_back(std::move(word));
        }
    }
    // One euro mention makes the whole result an amount in cents; otherwise up to four decimals
    // are kept.
    const std::string result = tokens->euro ? organizer::format_cents(cents_of(value->value)) : format_number(value->value);
    return fill(calc_texts::RESULT, text::capitalize_first(join(shown)), result);
}

}  // namespace

// Returns the first answer found, or none when the message fits no step. A step that returns none
// hands the message on, so a refusal meant for the user has to be returned as text.
std::optional<std::string> calculate(std::string_view message, const Date& today) {
    const std::string prepared = prepare(message);
    if (prepared.empty()) {
        return std::nullopt;
    }
    const Words words = word_list(prepared);
    // Only the bare word opens the VAT step; "ivato" alone does not.
    if (std::ranges::any_of(words, [](const std::string& w) { return w == "iva" || w == "vat"; })) {
        if (auto answer = vat(words)) {
            return answer;
        }
    }
    if (auto answer = date_question(words, today)) {
        return answer;
    }
    // The "%" sign by itself does not lead to the percent forms: "20% di 50" goes straight to the
    // arithmetic.
    const bool percent_word = std::ranges::any_of(words, [](const std::string& w) {
        return letters(w) >= 7 && w.starts_with("percent");
    });
    bool per_cento = false;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        per_cento = per_cento || (words[i] == "per" && words[i + 1] == "cento");
    }
    if (percent_word || per_cento) {
        if (auto answer = percent_forms(words)) {
            return answer;
        }
    }
    return expression(prepared);
}

// Replaces a missing answer with the general failure sentence; refusals such as division by zero
// are answers already and pass unchanged.
std::string calc_failure_text(const std::optional<std::string>& answer) {
    return answer ? *answer : calc_texts::FAILURE.str();
}

}  // namespace brivo::chat
