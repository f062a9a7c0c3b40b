// Chat text normalisation and phrase tests.
//
// The phrase test compares bytes in place: tables hold normalised phrases, so a
// message is normalised once and every phrase is tried as a prefix of that copy.

#include "text/chat_text.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/words.h"
#include "text/ascii.h"
#include "text/phrase_table.h"

#include <array>

namespace brivo::text {

namespace {

// Greetings, politeness and the pet's names a message may open with. A longer
// phrase stands before a shorter one that begins it, except where the boundary
// test alone keeps them apart ("scusa" cannot match "scusami").
constexpr std::array<std::string_view, 51> FILLERS = {
    "ehi", "ehy", "hey", "ciao", "senti", "scusa", "scusami", "allora", "ok", "okay",
    "ketta", "kettina", "brivo", "per favore", "perfavore", "per piacere", "per cortesia", "puoi", "potresti",
    "riesci a", "sapresti", "mi sai dire", "sai", "dimmi", "mi dici", "vorrei sapere", "voglio sapere",
    "vorrei", "voglio", "sapere", "hi", "hello", "kessa", "please", "can you", "could you", "would you",
    "will you", "can i", "tell me", "i want to know", "i'd like to know", "i would like to", "i'd like to",
    "i want to", "i would like", "i'd like", "i want", "just", "excuse me", "sorry",
};
// Missing initialisers would leave empty views at the end of the array. strip_leading_fillers
// repeats until no phrase matches, so an empty phrase that matched would remove nothing and the
// loop would not end.
static_assert(all_filled(FILLERS));

constexpr std::string_view FILLER_PUNCTUATION = "!,-.:;";
// Characters that end a token in text_after_phrase. "-" is not among them, so "e-mail" is compared
// as one token.
constexpr std::string_view TOKEN_ENDS = "!,.:?";

bool is_ascii_alnum(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

bool is_alphanumeric(char32_t c) { return is_ascii_alnum(c) || unicode::is_letter_or_digit(c); }



// In UTF-8 every byte after a character's first has the form 10xxxxxx: "é" is C3 A9, and A9 & C0
// gives 80.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The range test must come first, since the cast keeps only the low byte: U+012C would become 2C
// and pass for a comma.
bool is_listed(char32_t c, std::string_view ascii_set) {
    return c < 0x80 && ascii_set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes at the start of `text` taken by characters that satisfy `skip`.
template <typename Pred>
std::size_t skip_chars(std::string_view text, Pred skip) {
    std::size_t at = 0;
    while (at < text.size()) {
        const utf8::DecodedChar c = utf8::decode_at(text, at);
        if (!skip(c.code_point)) {
            break;
        }
        at += c.length;
    }
    return at;
}

// A sign the calculator reads: "-" directly followed by a digit, "(" or a decimal
// separator ("-2^2" is -4, not 2^2). "+" is never filler punctuation.
bool starts_signed_number(std::string_view text) {
    if (text.size() < 2 || text[0] != '-') return false;
    const char next = text[1];
    // The next byte has to follow directly: "-5" keeps its sign, while in "- 5" the dash is
    // skipped as punctuation.
    return (next >= '0' && next <= '9') || next == '(' || next == '.' || next == ',';
}

bool is_quote_mark(char32_t c) {
    return c == U'"' || c == U'\u00AB' || c == U'\u00BB' || c == U'\u201C' || c == U'\u201D';
}

}  // namespace

std::string normalize_query(std::string_view text) {
    // Decomposition turns "È" into "E" and U+0300; erasing the combining marks and lowering the
    // rest then gives "e". Precomposed letters would keep their accents without this step.
    std::u32string chars = utf8::decode(unicode::nfd(text));
    std::erase_if(chars, [](char32_t c) { return c >= 0x0300 && c <= 0x036F; });
    return unicode::lower_full(utf8::encode(chars));
}

std::string normalize_apostrophes(std::string_view text) {
    std::u32string chars = utf8::decode(text);
    // Typographic apostrophes, the backtick and the acute accent become "'" so that phrases need
    // only one spelling. Joining the words with one space afterwards evens out the spacing.
    for (char32_t& c : chars) {
        if (c == U'\u2018' || c == U'\u2019' || c == U'`' || c == U'\u00B4') {
            c = U'\'';
        }
    }
    std::string joined;
    for (const std::string& word : organizer::split_words(normalize_query(utf8::encode(chars)))) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    return joined;
}

// Alternates between skipping spaces or punctuation and removing one phrase, until no phrase
// matches. "ciao, puoi -2^2" loses "ciao", then ", ", then "puoi" and the space, and stops at
// "-2^2" because of the sign. A message made only of fillers gives an empty view. The result
// points into `text`, which must outlive it.
std::string_view strip_leading_fillers(std::string_view text) {
    std::string_view rest = text;
    while (true) {
        while (!rest.empty()) {
            const utf8::DecodedChar c = utf8::decode_at(rest, 0);
            const bool filler = utf8::is_white_space(c.code_point) || is_listed(c.code_point, FILLER_PUNCTUATION);
            if (!filler || starts_signed_number(rest)) break;
            rest.remove_prefix(c.length);
        }
        const std::optional<std::string_view> filler = first_phrase(rest, FILLERS);
        if (!filler) {
            return rest;
        }
        // Phrases match byte for byte apart from ASCII case, so the phrase's length is also the
        // length to remove from the text.
        rest.remove_prefix(filler->size());
    }
}

std::string clean_chat_text(std::string_view text) {
    // The view points into a temporary string, so it is copied before the full expression ends.
    return std::string(strip_leading_fillers(normalize_apostrophes(text)));
}

bool starts_with_phrase(std::string_view text, std::string_view phrase) {
    if (text.size() < phrase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        // Only ASCII case is ignored; accented letters must have identical bytes, so callers
        // wanting accents ignored pass normalised text.
        if (ascii_lower(text[i]) != ascii_lower(phrase[i])) {
            return false;
        }
    }
    if (text.size() > phrase.size() && is_continuation_byte(text[phrase.size()])) {
        return false;  // the phrase ends inside a character of the text
    }
    // An elided or colon-ended phrase may run straight into the next word: "l'" matches "l'ora".
    // Other phrases need the boundary test below.
    if (!phrase.empty() && (phrase.back() == '\'' || phrase.back() == ':')) {
        return true;
    }
    if (text.size() == phrase.size()) {
        return true;
    }
    // A letter or digit right after the phrase means a longer word, so "ok" does not match "okay";
    // "ok!" does match.
    return !is_alphanumeric(utf8::decode_at(text, phrase.size()).code_point);
}

// Cuts at every character that is not a letter or digit: "l'ora 12:30" gives "l", "ora", "12",
// "30". The words are views into `text` and keep its case and accents.
std::vector<std::string_view> chat_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    std::size_t start = 0;
    bool in_word = false;
    while (at < text.size()) {
        const utf8::DecodedChar c = utf8::decode_at(text, at);
        const bool alnum = is_alphanumeric(c.code_point);
        if (alnum && !in_word) {
            start = at;
        } else if (!alnum && in_word) {
            words.push_back(text.substr(start, at - start));
        }
        in_word = alnum;
        at += c.length;
    }
    // A word that reaches the end has no following character to close it in the loop.
    if (in_word) {
        words.push_back(text.substr(start));
    }
    return words;
}

// Matches the phrase word by word against the raw text, normalising one token at a time, so the
// remainder keeps its original case and accents. The phrase must already be normalised. For
// "Cerca, Fattura" and "cerca" the result is ", Fattura": whatever follows the last matched token
// is left untrimmed.
std::optional<std::string_view> text_after_phrase(std::string_view text, std::string_view phrase) {
    std::string_view rest = text;
    std::optional<organizer::WordStep> word;
    std::size_t from = 0;
    while ((word = organizer::next_word(phrase, from))) {
        from = word->end;
        rest.remove_prefix(skip_chars(rest, [](char32_t c) { return utf8::is_white_space(c) || c == U','; }));
        if (rest.empty()) {
            return std::nullopt;
        }
        const std::size_t token_end =
            skip_chars(rest, [](char32_t c) { return !utf8::is_white_space(c) && !is_listed(c, TOKEN_ENDS); });
        // A zero length means the text stands at a mark such as "." where a word was expected.
        // Tokens are compared whole, so "cercami" does not satisfy "cerca".
        if (token_end == 0 || normalize_apostrophes(rest.substr(0, token_end)) != word->word) {
            return std::nullopt;
        }
        rest.remove_prefix(token_end);
    }
    return rest;
}

std::string_view trim_quote_marks(std::string_view text) {
    std::string_view rest = text.substr(skip_chars(text, is_quote_mark));
    // Walk back over whole characters: find where the trailing quote marks begin.
    std::size_t keep = 0;
    // Scans forward because characters are decoded from their first byte; `keep` ends up just past
    // the last character that is not a quote mark. Inner marks therefore survive: «a "b" c» gives
    // a "b" c. Text made only of quote marks gives an empty view.
    std::size_t at = 0;
    while (at < rest.size()) {
        const utf8::DecodedChar c = utf8::decode_at(rest, at);
        at += c.length;
        if (!is_quote_mark(c.code_point)) {
            keep = at;
        }
    }
    return rest.substr(0, keep);
}

// Returns a string because a full upper-case mapping can yield several characters, as "ß" gives
// "SS".
std::string upper_case_letter(char32_t c) {
    std::string one;
    utf8::append(one, c);
    return unicode::upper_full(one);
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const utf8::DecodedChar first = utf8::decode_at(text, 0);
    // The rest starts after the first character's own byte length, which may differ from that of
    // its upper-case form.
    return upper_case_letter(first.code_point) + std::string(text.substr(first.length));
}

}  // namespace brivo::text
