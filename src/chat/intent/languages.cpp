/*
 * Looks a word up in a fixed list of languages and answers with the Italian name, so callers
 * handle one key whichever name was typed. The list is scanned from the top, and an unknown or
 * empty word gives nullopt.
 */
#include "chat/intent/languages.h"

#include "text/ascii.h"

namespace brivo::chat {

const std::array<LanguageNames, 16> LANGUAGES = {{
    {"inglese", "english"},   {"francese", "french"},   {"tedesco", "german"},      {"spagnolo", "spanish"},
    {"portoghese", "portuguese"}, {"italiano", "italian"}, {"olandese", "dutch"},   {"russo", "russian"},
    {"cinese", "chinese"},    {"giapponese", "japanese"}, {"arabo", "arabic"},      {"rumeno", "romanian"},
    {"polacco", "polish"},    {"greco", "greek"},       {"ucraino", "ukrainian"},   {"albanese", "albanian"},
}};

std::optional<std::string_view> language_italian_name(std::string_view word) {
    for (const LanguageNames& language : LANGUAGES) {
        if (word == language.italian || text::equals_ignoring_ascii_case(word, language.english)) {
            // The view points into a string literal, so it outlives the word passed in.
            return language.italian;
        }
    }
    return std::nullopt;
}

}  // namespace brivo::chat
