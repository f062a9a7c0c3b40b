// Reasons follow the wording of serde's JSON errors, which is what pages of this
// kind have always shown: "invalid type: string \"yes\", expected a boolean".
#include "shell/command_args.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace brivo::shell {
namespace {

using nlohmann::json;

// Keeps a float recognisable as one in the message: 3.0 gives "3.0", not "3", and 2.5 stays "2.5".
// Whole values from 1e16 up take the shortest form, such as "1e+16", instead of a long row of
// digits.
std::string float_text(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
        return fmt::format("{:.1f}", value);
    }
    return fmt::format("{}", value);
}

// How serde names a JSON value it did not expect.
std::string unexpected(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        // Unsigned and signed are read apart, since a value above the int64 range would come out
        // wrong through the signed getter.
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        // dump() adds the quotes and escapes, so the text yes appears as string "yes".
        case json::value_t::string: return fmt::format("string {}", value.dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// Takes the key first but names the command first in the text. The result is only the reason;
// fail() still puts the "invalid args" prefix before it.
std::string missing_reason(std::string_view key, std::string_view command) {
    return fmt::format("command {} missing required key {}", command, key);
}

// The value under `key`, or null when `args` is no object or lacks it.
const json* find_key(const json& args, std::string_view key) {
    // The pointer returned below leads into `args` and holds only while that value lives
    // unchanged. A key present with a JSON null gives a valid pointer, so the required readers
    // report it as an invalid type, not as a missing key.
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// T appears in neither the parameters nor the return type: the unexpected string converts to
// whichever ArgResult the caller returns. That is why read_optional_string can use
// fail<std::string>.
template <typename T>
std::unexpected<std::string> fail(std::string_view key, std::string_view command, std::string_view reason) {
    return std::unexpected(invalid_args_text(key, command, reason));
}

// Whole numbers of JSON as a signed/unsigned pair, for range checks.
struct Whole {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Gives nothing for floats, even whole ones such as 3.0, so the caller reports those as a wrong
// type rather than a wrong value. The unsigned test comes first because is_number_integer() is
// true for unsigned numbers as well.
std::optional<Whole> whole_of(const json& value) {
    if (value.is_number_unsigned()) return Whole{false, value.get<std::uint64_t>()};
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // Negating the smallest int64 directly would overflow. Adding 1 first avoids it: -5
        // becomes -4, then 4, then 5, and the smallest value ends as 2^63, which fits the unsigned
        // magnitude.
        if (v < 0) return Whole{true, static_cast<std::uint64_t>(-(v + 1)) + 1};
        return Whole{false, static_cast<std::uint64_t>(v)};
    }
    return std::nullopt;
}

// Shared by read_u32 and read_u64; `name` is the type as the error text spells it. A value that is
// no integer is an "invalid type", an integer outside T's range an "invalid value".
template <typename T>
ArgResult<T> read_unsigned(const json& args, std::string_view key, std::string_view command, std::string_view name) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<T>(key, command, missing_reason(key, command));
    const auto whole = whole_of(*value);
    if (!whole) return fail<T>(key, command, type_reason(*value, name));
    // For u32, 4294967295 passes, while 4294967296 and -1 are refused, the latter as "invalid
    // value: integer `-1`, expected u32". The cast below relies on this check to lose nothing.
    if (whole->negative || whole->magnitude > std::numeric_limits<T>::max()) {
        return fail<T>(key, command, fmt::format("invalid value: {}, expected {}", unexpected(*value), name));
    }
    return static_cast<T>(whole->magnitude);
}

}  // namespace

std::string type_reason(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

ArgResult<std::string> read_string(const json& args, std::string_view key, std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<std::string>(key, command, missing_reason(key, command));
    if (!value->is_string()) return fail<std::string>(key, command, type_reason(*value, "a string"));
    return value->get<std::string>();
}

ArgResult<std::optional<std::string>> read_optional_string(const json& args, std::string_view key,
                                                           std::string_view command) {
    const json* value = find_key(args, key);
    // Absent and null both succeed with an empty optional, so the caller cannot tell them apart.
    // An empty string is a value and is kept.
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return fail<std::string>(key, command, type_reason(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

ArgResult<bool> read_bool(const json& args, std::string_view key, std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<bool>(key, command, missing_reason(key, command));
    if (!value->is_boolean()) return fail<bool>(key, command, type_reason(*value, "a boolean"));
    return value->get<bool>();
}

ArgResult<std::uint32_t> read_u32(const json& args, std::string_view key, std::string_view command) {
    return read_unsigned<std::uint32_t>(args, key, command, "u32");
}

ArgResult<std::uint64_t> read_u64(const json& args, std::string_view key, std::string_view command) {
    return read_unsigned<std::uint64_t>(args, key, command, "u64");
}

// Does not go through read_unsigned, since negative values are valid here. Signed storage is
// returned as it is; unsigned storage needs an upper bound check first.
ArgResult<std::int64_t> read_i64(const json& args, std::string_view key, std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<std::int64_t>(key, command, missing_reason(key, command));
    // The second test is needed because is_number_integer() also accepts unsigned storage, which
    // is handled next.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        // 9223372036854775807 is the last value accepted; one more is refused as an invalid value
        // instead of wrapping to a negative number.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail<std::int64_t>(key, command, fmt::format("invalid value: {}, expected i64", unexpected(*value)));
        }
        return static_cast<std::int64_t>(v);
    }
    return fail<std::int64_t>(key, command, type_reason(*value, "i64"));
}

ArgResult<double> read_f64(const json& args, std::string_view key, std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<double>(key, command, missing_reason(key, command));
    // Integers pass this test too and are converted; beyond 2^53 the double may be rounded.
    if (!value->is_number()) return fail<double>(key, command, type_reason(*value, "f64"));
    return value->get<double>();
}

// All or nothing: one item of another type fails the whole list. An empty array gives an empty
// list.
ArgResult<std::vector<std::string>> read_string_list(const json& args, std::string_view key,
                                                     std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<std::vector<std::string>>(key, command, missing_reason(key, command));
    if (!value->is_array()) return fail<std::vector<std::string>>(key, command, type_reason(*value, "a sequence"));
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        // The reason describes the item, not the array, and gives no position: for ["a", 1] it
        // reads "invalid type: integer `1`, expected a string".
        if (!item.is_string()) return fail<std::vector<std::string>>(key, command, type_reason(item, "a string"));
        items.push_back(item.get<std::string>());
    }
    return items;
}

// A missing key or a value that is no string comes back with read_string's own error; the variants
// are compared only once there is a string.
ArgResult<std::string> read_one_of(const json& args, std::string_view key, std::string_view command,
                                   std::span<const std::string_view> variants) {
    auto text = read_string(args, key, command);
    if (!text) return text;
    for (const auto variant : variants) {
        if (variant == *text) return text;
    }
    std::string expected;
    // The wording depends on the count: one variant reads "expected `a`", two read "expected `a`
    // or `b`", three read "expected one of `a`, `b`, `c`".
    if (variants.size() == 2) {
        expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
    } else {
        expected = variants.size() > 2 ? "one of " : "";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", variants[i]);
        }
    }
    const auto reason = fmt::format("unknown variant `{}`, expected {}", *text, expected);
    return fail<std::string>(key, command, reason);
}

// Returns a copy, so the result may outlive `args`. Only the outer kind is checked; the fields are
// left to the caller.
ArgResult<json> read_object(const json& args, std::string_view key, std::string_view command) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<json>(key, command, missing_reason(key, command));
    if (!value->is_object()) return fail<json>(key, command, type_reason(*value, "a map"));
    return *value;
}

ArgResult<json> read_record(const json& args, std::string_view key, std::string_view command,
                            std::string_view record_name) {
    const json* value = find_key(args, key);
    if (value == nullptr) return fail<json>(key, command, missing_reason(key, command));
    // Neither the length of an array nor the fields of an object are checked here, so the caller
    // must be ready for both shapes.
    if (!value->is_object() && !value->is_array()) return fail<json>(key, command, type_reason(*value, record_name));
    return *value;
}

}  // namespace brivo::shell
