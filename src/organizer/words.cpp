/*
 * Cuts UTF-8 text at white space by decoding it forward one character at a time, so that cuts fall
 * between characters, with split_words calling next_word again from each returned end.
 */
#include "organizer/words.h"

#include "common/utf8.h"

namespace brivo::organizer {

namespace {

// Decodes the character at byte `i` and advances `i` past it.
char32_t next_char(std::string_view text, std::size_t& i) {
    const utf8::DecodedChar c = utf8::decode_at(text, i);
    i += c.length;
    return c.code_point;
}

}  // namespace

bool is_white_space_char(char32_t c) { return utf8::is_white_space(c); }

std::optional<WordStep> next_word(std::string_view text, std::size_t from) {
    std::size_t i = from;
    std::size_t start = text.size();
    while (i < text.size()) {
        const std::size_t at = i;
        if (!utf8::is_white_space(next_char(text, i))) {
            start = at;
            break;
        }
    }
    // Also reached when `from` is at or past the end, since the loop above then does not run.
    if (start == text.size()) {
        return std::nullopt;
    }
    std::size_t end = i;
    // `end` moves only after a non-space character, leaving the space that closes the word outside
    // it: "ab c" from 0 gives "ab" with end 2.
    while (i < text.size() && !utf8::is_white_space(next_char(text, i))) {
        end = i;
    }
    return WordStep{text.substr(start, end - start), end};
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (auto step = next_word(text, from)) {
        words.emplace_back(step->word);
        from = step->end;
    }
    return words;
}

std::string trim_end_whitespace(std::string_view text) {
    std::size_t i = 0;
    std::size_t keep = 0;
    while (i < text.size()) {
        // Remembers the end of the last non-space character: "a b  " keeps 3 bytes, and text of
        // spaces alone keeps none.
        if (!utf8::is_white_space(next_char(text, i))) {
            keep = i;
        }
    }
    return std::string(text.substr(0, keep));
}

}  // namespace brivo::organizer
