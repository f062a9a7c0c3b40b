// The archive's schema as two migration scripts: script 0 takes a file from
// version 0 to 1, script 1 from version 1 to 2. Each runs inside one transaction
// together with the "PRAGMA user_version" update of its step.
#pragma once

#include <array>
#include <string_view>

namespace brivo::store {

extern const std::array<std::string_view, 2> MIGRATIONS;

}  // namespace brivo::store
