// The meta key "last_brief": the day ("%Y-%m-%d") of the last morning briefing.
#pragma once

#include "store/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace brivo::store {

class Store;

// Stores the day, replacing the previous one. The date is not checked.
StoreResult<void> set_last_brief(Store& store, std::string_view date);

// The stored day, or none before the first briefing.
StoreResult<std::optional<std::string>> last_brief(Store& store);

}  // namespace brivo::store
