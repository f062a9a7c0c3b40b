// UTF-8 helpers of the language-model code. White space is the Unicode
// White_Space set, as the texts sent to and read from the model are trimmed.
// A byte that is not valid UTF-8 counts as one character that is not white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivo::llm {

std::string_view trim_unicode(std::string_view text);
std::string_view trim_start_unicode(std::string_view text);

// The prefix of at most `n` characters (Unicode scalar values).
std::string_view char_prefix(std::string_view text, std::size_t n);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace brivo::llm
