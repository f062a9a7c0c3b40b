/*
 * Formats integer cents as euro text. format_cents sets the sign aside, passes the whole euros to
 * group_thousands and adds the cents; both read the interface language themselves.
 */
#include "organizer/amounts.h"

#include "common/text.h"

#include <fmt/core.h>

namespace brivo::organizer {

std::string group_thousands(uint64_t n) {
    const char separator = ui_language() == UiLanguage::Italian ? '.' : ',';
    const std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For "1234567" this holds at indexes 1 and 4; `i > 0` keeps "123456" from starting with a
        // separator.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += separator;
        }
        out += digits[i];
    }
    return out;
}

std::string format_cents(int64_t cents) {
    const std::string_view sign = cents < 0 ? "-" : "";
    // Negating in unsigned arithmetic keeps the most negative value exact.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    const std::string euros = group_thousands(magnitude / 100);
    // Padded to two digits below: -5 cents give "-0,05 €".
    const uint64_t rest = magnitude % 100;
    if (ui_language() == UiLanguage::Italian) {
        return fmt::format("{}{},{:02d} €", sign, euros, rest);
    }
    return fmt::format("{}€{}.{:02d}", sign, euros, rest);
}

}  // namespace brivo::organizer
