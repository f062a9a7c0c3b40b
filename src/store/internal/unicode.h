// The few UTF-8 rules the archive's checks need: lossy decoding of path bytes,
// trimming Unicode white space, and lengths in Unicode scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivo::unicode {

bool is_valid_utf8(std::string_view bytes);
// Every maximal invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Removes characters with the White_Space property at both ends (valid UTF-8 in).
std::string_view trim(std::string_view text);
// Unicode scalar values of valid UTF-8 (bytes that are not continuation bytes).
std::size_t count_chars(std::string_view text);
// The first `max_chars` whole characters.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace brivo::unicode
