// The text operations every chat rule reads a message with: its normal form (lower
// case, no accents, one apostrophe, single blanks), the greetings and politeness
// cut from its start, the phrase test at a word boundary, its words, a phrase
// matched against the message as typed, and the first-letter capitalisation.
//
// All of them are pure and total: any bytes give a result (ill-formed UTF-8 reads
// as U+FFFD). Functions that return slices point into their argument; the caller
// keeps the argument alive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::text {

// Canonical decomposition (never compatibility: "ﬁ" stays), combining marks
// U+0300-U+036F dropped and nothing else, full lower case in the root locale, no
// recomposition. "Già Città ÉTÉ" -> "gia citta ete".
std::string normalize_query(std::string_view text);

// The normal form of a chat text: the apostrophe look-alikes ‘ ’ ` ´ made ASCII,
// then normalize_query, then runs of white space made one blank with none at
// either end.
std::string normalize_apostrophes(std::string_view text);

// What is left after leading white space, the punctuation ! , - . : ; and the
// filler phrases (greetings, politeness, the pet's names); a suffix of `text`.
// A "-" directly followed by a digit, "(" or a decimal separator is a sign and stays.
std::string_view strip_leading_fillers(std::string_view text);

// normalize_apostrophes, then strip_leading_fillers, as an owned text.
std::string clean_chat_text(std::string_view text);

// Whether `text` begins with `phrase` at a word boundary. Bytes are compared with
// ASCII A-Z folded; a phrase ending in ' or : carries its own boundary, otherwise
// the text must end there or go on with a character that is not alphanumeric.
bool starts_with_phrase(std::string_view text, std::string_view phrase);

// The maximal runs of alphanumeric characters (Unicode Alphabetic or numeric), in
// order; an apostrophe splits ("l'anno" -> "l", "anno").
std::vector<std::string_view> chat_words(std::string_view text);

// When the leading tokens of the message as typed (tokens end at white space or
// ! , . : ?) normalise to the words of `phrase`, the untrimmed rest after them.
// "Correggi: ciao" with "correggi" -> ": ciao"; "Correggimi" -> none.
std::optional<std::string_view> text_after_phrase(std::string_view text, std::string_view phrase);

// `text` without the quote marks " « » “ ” at either end, however many.
std::string_view trim_quote_marks(std::string_view text);

// The full upper-case mapping of one character ("ß" -> "SS").
std::string upper_case_letter(char32_t c);
// The first character upper-cased by upper_case_letter, the rest unchanged.
std::string capitalize_first(std::string_view text);

}  // namespace brivo::text
