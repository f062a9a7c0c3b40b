// White-space helpers shared by the naming rules, the model-answer reader and the
// chat bar. White space is exactly the Unicode White_Space set (tabs, line breaks,
// no-break and ideographic spaces included), never a locale's idea of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::organizer {

bool is_white_space_char(char32_t c);

// Every maximal run of non-white-space characters, in order.
std::vector<std::string> split_words(std::string_view text);

// One step of the same walk: the first word starting at or after byte `from`,
// with the byte offset just past it; none when only white space is left.
struct WordStep {
    std::string_view word;
    std::size_t end = 0;
};
std::optional<WordStep> next_word(std::string_view text, std::size_t from);

std::string trim_end_whitespace(std::string_view text);

}  // namespace brivo::organizer
