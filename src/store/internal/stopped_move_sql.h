// The mark of a move stopped while it copied ("stopped_move:<operation id>" in
// meta, store/meta.h): written with the pet's notice of it, read by the history's
// list, gone with a clear of the history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivo::store {

inline constexpr std::string_view STOPPED_MOVE_PREFIX = "stopped_move:";

inline std::string stopped_move_key(std::int64_t operation_id) {
    return std::string(STOPPED_MOVE_PREFIX) + std::to_string(operation_id);
}

// Keys are compared as text: the prefix's range, "stopped_move:" up to "stopped_move;".
inline constexpr std::string_view FORGET_STOPPED_MOVES_SQL =
    "DELETE FROM meta WHERE key >= 'stopped_move:' AND key < 'stopped_move;'";

}  // namespace brivo::store
