// Meta keys: "last_brief", the day ("%Y-%m-%d") of the last morning briefing; and
// "stop_notice:<key>", what the pet is to tell at a start of work that a stop
// interrupted, kept until it has been told.
#pragma once

#include "store/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::store {

class Store;

// Stores the day, replacing the previous one. The date is not checked.
StoreResult<void> set_last_brief(Store& store, std::string_view date);

// The stored day, or none before the first briefing.
StoreResult<std::optional<std::string>> last_brief(Store& store);

// Keeps a notice under its key (durably: it replaces a note that goes next),
// replacing one kept under the same key. The value is the caller's.
StoreResult<void> keep_stop_notice(Store& store, std::string_view key, std::string_view value);
// The notices kept, (key, value) in key order.
StoreResult<std::vector<std::pair<std::string, std::string>>> stop_notices(Store& store);
// The notice was told.
StoreResult<void> forget_stop_notice(Store& store, std::string_view key);

}  // namespace brivo::store
