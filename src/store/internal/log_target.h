// The log target of every archive line.
#pragma once

#include <string_view>

namespace brivo::store {
inline constexpr std::string_view STORE_LOG_TARGET = "brivo_lib::store";
}  // namespace brivo::store
