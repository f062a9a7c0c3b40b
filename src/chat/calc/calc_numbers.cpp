/*
 * Turns words typed in Italian or English number style into doubles, and doubles back into display
 * text or whole cents. Both styles share one reader that takes the decimal mark and the thousands
 * mark as parameters, so the languages differ only in how these are passed and which style is
 * tried first. The interface language decides that order as well as the decimal mark on output.
 * The same word can therefore give two values: "1.234" is 1234 in Italian and 1.234 in English.
 */
#include "chat/calc/calc_numbers.h"

#include "common/text.h"
#include "organizer/amounts.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace brivo::chat {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "1.234", "12.345.678" with '.' as `separator`: a first group of 1 to 3 digits,
// then at least one group of exactly three, and no leading zero.
bool is_grouped(std::string_view text, char separator) {
    if (text.empty() || text.front() == '0') {
        return false;
    }
    std::size_t first = 0;
    while (first < text.size() && is_digit(text[first])) {
        ++first;
    }
    if (first < 1 || first > 3 || first == text.size()) {
        return false;
    }
    // Each step covers one mark and three digits, so a short last group fails: in "12.345.67" only
    // three characters are left at ".67".
    for (std::size_t at = first; at < text.size(); at += 4) {
        if (text.size() - at < 4 || text[at] != separator || !std::all_of(text.begin() + at + 1, text.begin() + at + 4, is_digit)) {
            return false;
        }
    }
    return true;
}

std::string without(std::string_view text, char c) {
    std::string out;
    for (const char ch : text) {
        if (ch != c) {
            out += ch;
        }
    }
    return out;
}

// Signs, letters and exponents are refused here, so "-5" and "1e3" give none.
bool qualifies(std::string_view word) {
    return !word.empty() && is_digit(word.front()) &&
           std::ranges::all_of(word, [](char c) { return is_digit(c) || c == ',' || c == '.'; });
}

// `digits` holds ASCII digits and at most one '.'.
std::optional<double> read_decimal(std::string_view digits) {
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads with `decimal` as the decimal point and `group` as the thousands mark.
std::optional<double> read_in_style(std::string_view word, char decimal, char group) {
    if (!qualifies(word)) {
        return std::nullopt;
    }
    const std::size_t point = decimal == ',' ? word.find(decimal) : word.rfind(decimal);
    if (point != std::string_view::npos) {
        const std::string_view before = word.substr(0, point);
        const std::string_view after = word.substr(point + 1);
        if (after.find(',') != std::string_view::npos || after.find('.') != std::string_view::npos) {
            return std::nullopt;
        }
        // The whole part may go ungrouped ("1234,5"), but once it holds a thousands mark the
        // grouping must be exact: "12.34,5" gives none.
        if (before.find(decimal) != std::string_view::npos ||
            (before.find(group) != std::string_view::npos && !is_grouped(before, group))) {
            return std::nullopt;
        }
        return read_decimal(without(before, group) + "." + std::string(after));
    }
    if (is_grouped(word, group)) {
        return read_decimal(without(word, group));
    }
    // A single thousands mark that does not group is read as a decimal point, so "1.5" is 1.5 even
    // in Italian style. Two or more, as in "1.5.2", have no such reading.
    if (std::ranges::count(word, group) > 1) {
        return std::nullopt;
    }
    std::string text(word);
    std::ranges::replace(text, group, '.');
    return read_decimal(text);
}

}  // namespace

std::optional<double> parse_number_it(std::string_view word) { return read_in_style(word, ',', '.'); }

std::optional<double> parse_number_en(std::string_view word) { return read_in_style(word, '.', ','); }

std::optional<double> parse_number(std::string_view word) {
    if (ui_language() == UiLanguage::Italian) {
        if (auto value = parse_number_it(word)) {
            return value;
        }
        return parse_number_en(word);
    }
    if (auto value = parse_number_en(word)) {
        return value;
    }
    return parse_number_it(word);
}

std::string format_number(double x) {
    if (!std::isfinite(x) || std::fabs(x) > CALC_LIMIT) {
        return fmt::format("{}", x);
    }
    const double magnitude = std::fabs(x);
    double whole = std::floor(magnitude);
    auto decimals = static_cast<std::uint32_t>(std::round((magnitude - whole) * 10000));
    // Rounding the fraction can reach a full unit: 1.99996 gives 10000 here, which must carry to
    // "2".
    if (decimals >= 10000) {
        whole += 1;
        decimals = 0;
    }
    std::string text = organizer::group_thousands(static_cast<std::uint64_t>(whole));
    if (decimals != 0) {
        // The padding keeps leading zeros: 0.05 gives 500, then "0500", then "05".
        std::string digits = fmt::format("{:04}", decimals);
        while (digits.back() == '0') {
            digits.pop_back();
        }
        text += (ui_language() == UiLanguage::Italian ? "," : ".") + digits;
    }
    // A tiny negative that rounds to nothing is shown as "0", not "-0".
    if (x < 0 && (whole != 0 || decimals != 0)) {
        text.insert(0, "-");
    }
    return text;
}

// At CALC_LIMIT the result is 1e15, well within long long.
long long cents_of(double x) { return static_cast<long long>(std::round(x * 100)); }

}  // namespace brivo::chat
