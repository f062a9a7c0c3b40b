#include "organizer/words.h"

#include "organizer/internal/unicode_text.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace brivo {

namespace {

// Decodes the character at byte `i` and advances `i` past it.
char32_t next_char(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto index = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, index, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

}  // namespace

bool is_white_space_char(char32_t c) { return organizer::is_white_space(c); }

std::optional<WordStep> next_word(std::string_view text, std::size_t from) {
    std::size_t i = from;
    std::size_t start = text.size();
    while (i < text.size()) {
        const std::size_t at = i;
        if (!organizer::is_white_space(next_char(text, i))) {
            start = at;
            break;
        }
    }
    if (start == text.size()) {
        return std::nullopt;
    }
    std::size_t end = i;
    while (i < text.size() && !organizer::is_white_space(next_char(text, i))) {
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
        if (!organizer::is_white_space(next_char(text, i))) {
            keep = i;
        }
    }
    return std::string(text.substr(0, keep));
}

}  // namespace brivo
