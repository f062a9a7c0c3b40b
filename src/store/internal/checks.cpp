/*
 * Turns a caller's text into a date, or into a message the user can read when parsing fails.
 */
#include "store/internal/checks.h"

#include "common/text.h"

namespace brivo::store {

StoreResult<Date> check_date(std::string_view text) {
    constexpr TextPair BAD_DATE{"La data non è valida.", "The date isn't valid."};
    if (auto date = parse_date(text)) return *date;
    return std::unexpected(StoreError::message(BAD_DATE.str()));
}

}  // namespace brivo::store
