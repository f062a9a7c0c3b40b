// Checks shared by the archive operations that take dates from callers.
#pragma once

#include "common/time.h"
#include "store/error.h"

#include <string_view>

namespace brivo::store {

// Exactly 10 bytes reading as "%Y-%m-%d" (a real calendar date), not trimmed;
// else the Message "La data non è valida." / "The date isn't valid.".
StoreResult<Date> check_date(std::string_view text);

}  // namespace brivo::store
