// Reading a page call's arguments by key. Every failure is the shell's argument
// error, "invalid args `{key}` for command `{command}`: {reason}", shown to the page as
// it is. A JSON value that is not an object reads as an object without keys.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::shell {

template <typename T>
using ArgResult = std::expected<T, std::string>;

// The argument error with the reader's reason.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The JSON reader's explanation of a value of the wrong kind:
// "invalid type: string \"yes\", expected a boolean".
std::string type_reason(const nlohmann::json& value, std::string_view expected);

ArgResult<std::string> read_string(const nlohmann::json& args, std::string_view key, std::string_view command);
// A string, null or absent.
ArgResult<std::optional<std::string>> read_optional_string(const nlohmann::json& args, std::string_view key,
                                                           std::string_view command);
ArgResult<bool> read_bool(const nlohmann::json& args, std::string_view key, std::string_view command);
ArgResult<std::uint32_t> read_u32(const nlohmann::json& args, std::string_view key, std::string_view command);
ArgResult<std::uint64_t> read_u64(const nlohmann::json& args, std::string_view key, std::string_view command);
ArgResult<std::int64_t> read_i64(const nlohmann::json& args, std::string_view key, std::string_view command);
// Integers are read as floats too.
ArgResult<double> read_f64(const nlohmann::json& args, std::string_view key, std::string_view command);
// An array of strings.
ArgResult<std::vector<std::string>> read_string_list(const nlohmann::json& args, std::string_view key,
                                                     std::string_view command);
// A string that must be one of `variants` (exact bytes).
ArgResult<std::string> read_one_of(const nlohmann::json& args, std::string_view key, std::string_view command,
                                   std::span<const std::string_view> variants);
// A JSON object (a record the body reads by its own rules).
ArgResult<nlohmann::json> read_object(const nlohmann::json& args, std::string_view key, std::string_view command);
// A record that may also come as an array of its fields in order; any other value
// is refused as "invalid type: ..., expected {record_name}".
ArgResult<nlohmann::json> read_record(const nlohmann::json& args, std::string_view key, std::string_view command,
                                      std::string_view record_name);

}  // namespace brivo::shell
