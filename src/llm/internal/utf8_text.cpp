/*
 * Walks UTF-8 text one character at a time with ICU's macro, so that trimming and cutting never
 * split a character. The trimming and prefix functions return views into the caller's text, which
 * must outlive them; only the lossy conversion builds a new string.
 */
#include "llm/internal/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brivo::llm {
namespace {

// The character at byte `i` (U+FFFD for an invalid sequence); advances `i`.
UChar32 next_char(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU indexes with 32-bit signed numbers, so the text must be shorter than 2 GiB.
    auto index = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, index, static_cast<std::int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
    return c;
}

bool is_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

std::string_view trim_start_unicode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        if (!is_space(next_char(text, i))) return text.substr(at);
    }
    return {};
}

std::string_view trim_unicode(std::string_view text) {
    text = trim_start_unicode(text);
    std::size_t i = 0;
    std::size_t end = 0;
    // The end moves only past characters that are not white space. For "a b " it becomes 1, then
    // 3, and the last space is cut off.
    while (i < text.size())
        if (!is_space(next_char(text, i))) end = i;
    return text.substr(0, end);
}

// Counts characters but cuts at a byte: for "èa" and n = 1 the result is the two bytes of "è".
std::string_view char_prefix(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < n && i < text.size(); ++count) next_char(text, i);
    return text.substr(0, i);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t at = i;
        const UChar32 c = next_char(bytes, i);
        if (c != 0xFFFD) {
            out.append(bytes.substr(at, i - at));
        } else {
            // A genuine U+FFFD in the input comes this way too and is written as the same three
            // bytes. One invalid byte grows to three, so the output can exceed the reserved size.
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

}  // namespace brivo::llm
