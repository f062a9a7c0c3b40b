// The languages the chat translates into, each named in Italian and in English;
// a language is always carried by its Italian name ("inglese").
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brivo::chat {

struct LanguageNames {
    std::string_view italian;
    std::string_view english;
};

extern const std::array<LanguageNames, 16> LANGUAGES;

// The Italian name of the language a word names: an Italian name compared
// exactly, or an English one compared ignoring ASCII case.
std::optional<std::string_view> language_italian_name(std::string_view word);

}  // namespace brivo::chat
