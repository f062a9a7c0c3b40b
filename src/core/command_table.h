// The page commands the router knows: name, argument keys with their types, and
// whether the router answers on the spot or starts a task. The table fixes the
// vocabulary; the bodies belong to the modules that own the work.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brivo::core {

enum class ArgType {
    Text,          // a JSON string
    OptionalText,  // a string, null or absent
    Bool,
    U32,
    U64,
    I64,
    F64,
    PathList,   // an array of strings
    Category,   // one of the six category keys
    CardKind,   // "document", "file", "note" or "reminder"
    InputKind,  // the pet page's pointer-input names
    Record,     // a JSON object the body reads by its own rules
    RecordOrArray,  // the same, or an array of its fields in order (`record` names it)
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
    std::string_view record = {};  // RecordOrArray: the record's name in the error text
};

enum class StartedAs { Inline, Task };

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    StartedAs started_as;
};

std::span<const CommandSpec> command_table();

// Exact match: length first, then bytes (no case folding, no trimming).
const CommandSpec* find_command(std::string_view name);

std::span<const std::string_view> category_keys();
std::span<const std::string_view> card_kinds();
std::span<const std::string_view> input_kinds();

}  // namespace brivo::core
