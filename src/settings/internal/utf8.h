// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::config_json {

// Length of the well-formed sequence starting at `at`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// Offset of the first byte that does not start a well-formed sequence.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace brivo::config_json
