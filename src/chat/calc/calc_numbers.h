// Numbers as the calculator reads and shows them, in the interface language:
// Italian "1.234,5", English "1,234.5". Each reader also accepts the other
// style when its own fails, so "1.234,56" is 1234.56 in both languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivo::chat {

// The largest magnitude the calculator shows; beyond it a result is "too big".
inline constexpr double CALC_LIMIT = 1e13;

// A word of ASCII digits, "," and "." starting with a digit. Italian: "," is the
// decimal point and "." groups thousands; English the reverse. None when the
// word does not read or its value is not finite.
std::optional<double> parse_number_it(std::string_view word);
std::optional<double> parse_number_en(std::string_view word);
// The interface language's reading first, then the other.
std::optional<double> parse_number(std::string_view word);

// Grouped thousands and up to four decimals without trailing zeros, rounded half
// away from zero: "1.234,5", "0,3333", "-2". A value that is not finite or
// beyond CALC_LIMIT is written plainly, never converted to an integer.
std::string format_number(double x);

// Half away from zero to a whole number of cents; the caller keeps |x| within
// CALC_LIMIT.
long long cents_of(double x);

}  // namespace brivo::chat
