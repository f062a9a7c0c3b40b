/*
 * Finds a month's short name by using the month number less one as index into a fixed table per
 * language. The returned views point at string literals, so they never expire.
 */
#include "common/months.h"

#include <array>

namespace brivo::inline common {
namespace {

constexpr std::array<std::string_view, 12> kItalian{"gen", "feb", "mar", "apr", "mag", "giu",
                                                     "lug", "ago", "set", "ott", "nov", "dic"};
constexpr std::array<std::string_view, 12> kEnglish{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string_view month_abbreviation(UiLanguage language, int month) {
    if (month < 1 || month > 12) return {};
    // Every language other than Italian gets the English table.
    const auto& table = language == UiLanguage::Italian ? kItalian : kEnglish;
    return table[static_cast<std::size_t>(month - 1)];
}

}  // namespace brivo::common
