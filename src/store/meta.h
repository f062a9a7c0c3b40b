// Meta keys: "last_brief", the day ("%Y-%m-%d") of the last morning briefing;
// "stop_notice:<key>", what the pet is to tell at a start of work that a stop
// interrupted, kept until it has been told; and "stopped_move:<operation id>", a
// move stopped while it copied: its operation is on record as a copy of the files
// placed and every original stayed where it was, which the history shows for as
// long as it holds the operation (the value: how many files the move was to take).
#pragma once

#include "store/error.h"

#include <cstdint>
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

// A move stopped while it copied: its operation and the files it was to take.
struct StoppedMove {
    std::int64_t operation = 0;
    std::uint64_t planned = 0;
};

// Keeps a notice under its key (durably: it replaces a note that goes next),
// replacing one kept under the same key. The value is the caller's. A notice of a
// move stopped while it copied keeps its mark for the history in the same
// transaction.
StoreResult<void> keep_stop_notice(Store& store, std::string_view key, std::string_view value,
                                   const std::optional<StoppedMove>& stopped_move = std::nullopt);
// The notices kept, (key, value) in key order.
StoreResult<std::vector<std::pair<std::string, std::string>>> stop_notices(Store& store);
// The notice was told.
StoreResult<void> forget_stop_notice(Store& store, std::string_view key);

}  // namespace brivo::store
