// The archive's schema as migration scripts: script v takes a file from version v
// to v+1. Each runs inside one transaction together with the "PRAGMA user_version"
// update of its step, with foreign keys off (a script may build a table anew).
#pragma once

#include <array>
#include <string_view>

namespace brivo::store {

extern const std::array<std::string_view, 4> MIGRATIONS;

}  // namespace brivo::store
