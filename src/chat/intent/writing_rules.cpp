// The writing rules: each step tries its phrase table on the message and the first
// step that recognises a task decides. Phrases are normalised text; the text to
// work on is always taken from the message as typed, so its case and accents stay.

#include "chat/intent/writing_rules.h"

#include "chat/intent/languages.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "text/chat_text.h"
#include "text/phrase_table.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <vector>

namespace brivo::chat {

namespace {

// The array sizes are written by hand: a list shorter than its size would end in empty views, so
// adding or removing a phrase means changing the number too.
constexpr std::array<std::string_view, 20> DRAFTING_PREFIXES = {
    "aiutami a scrivere", "mi scrivi", "mi prepari", "scrivimi", "scrivi", "scrivere", "preparami", "prepara",
    "componi", "redigi", "buttami giu", "fammi", "help me write", "write me", "write", "draft me", "draft",
    "compose", "prepare", "put together",
};
static_assert(text::all_filled(DRAFTING_PREFIXES));

// Passed over between the drafting verb and the noun that decides the mode. The English article
// "a" is also the Italian "to", which is why drafting_mode looks at the first word again after its
// loop.
constexpr std::array<std::string_view, 26> DRAFTING_SKIP_WORDS = {
    "un", "una", "uno", "la", "il", "l", "breve", "piccola", "piccolo", "bella", "nuova", "nuovo", "veloce",
    "e", "a", "an", "the", "short", "quick", "brief", "new", "nice", "small", "little", "polite", "formal",
};
static_assert(text::all_filled(DRAFTING_SKIP_WORDS));

constexpr std::array<std::string_view, 5> EMAIL_WORDS = {"pec", "mail", "email", "letter", "lettera"};
static_assert(text::all_filled(EMAIL_WORDS));

constexpr std::array<std::string_view, 18> MESSAGE_WORDS = {
    "sms", "post", "text", "card", "reply", "invito", "auguri", "answer", "invite", "wishes", "message",
    "whatsapp", "risposta", "annuncio", "messaggio", "biglietto", "messaggino", "invitation",
};
static_assert(text::all_filled(MESSAGE_WORDS));

constexpr std::array<std::string_view, 23> PROOFREADING_PHRASES = {
    "controlla l'ortografia", "controlla gli errori", "correggimi", "correggilo", "correggila", "correggi",
    "correggere", "correzione", "proofread", "correct", "fix the spelling", "fix the grammar", "fix the typos",
    "fix the mistakes", "check the spelling", "check the grammar", "check for mistakes", "check for typos",
    "spellcheck", "spell check", "fix this text", "fix this message", "fix this email",
};
static_assert(text::all_filled(PROOFREADING_PHRASES));

constexpr std::array<std::string_view, 7> TONE_STARTERS = {
    "rendilo", "rendila", "rendi", "fallo", "falla", "make it", "make this",
};
static_assert(text::all_filled(TONE_STARTERS));

constexpr std::array<std::string_view, 27> REPHRASING_PHRASES = {
    "riformulami", "riformulalo", "riformulala", "riformula", "riscrivimi", "riscrivilo", "riscrivila",
    "riscrivi", "miglioralo", "migliorala", "migliora", "accorcialo", "accorciala", "accorcia", "abbrevia",
    "allungalo", "allungala", "allunga", "rephrase", "reword", "rewrite", "paraphrase", "improve", "polish",
    "shorten", "tighten", "lengthen",
};
static_assert(text::all_filled(REPHRASING_PHRASES));

// first_text_after takes the first match in table order, so a longer phrase stands before its own
// beginning: with "riassunto" ahead of "riassunto di", the "di" would stay in the text to
// summarise.
constexpr std::array<std::string_view, 15> SUMMARISING_PHRASES = {
    "fammi un riassunto di", "fammi un riassunto", "riassumimi", "riassumi", "riassunto di", "riassunto",
    "sintetizza", "give me a summary of", "give me a summary", "make a summary of", "summarize", "summarise",
    "summary of", "summary", "sum up",
};
static_assert(text::all_filled(SUMMARISING_PHRASES));

constexpr std::array<std::string_view, 13> TRANSLATING_PHRASES = {
    "traducimi", "traducilo", "traducila", "traducili", "traduci", "tradurlo", "tradurla", "tradurre",
    "traduzione di", "traduzione", "translate", "translation of", "translation",
};
static_assert(text::all_filled(TRANSLATING_PHRASES));

struct TonePair {
    std::string_view key;  // matched as the beginning of a word
    std::string_view instruction;
};

// The instructions are in Italian whatever the language of the message: "make it shorter" and
// "rendilo breve" both give kShort.
constexpr std::string_view kFormal = "più formale";
constexpr std::string_view kPolite = "più cortese";
constexpr std::string_view kKind = "più gentile";
constexpr std::string_view kShort = "più breve e conciso";
constexpr std::string_view kFriendly = "più informale e amichevole";
constexpr std::string_view kProfessional = "più professionale";
constexpr std::string_view kClear = "più chiaro";
constexpr std::string_view kSimple = "più semplice";
constexpr std::string_view kFirm = "più deciso";
constexpr std::string_view kDiplomatic = "più diplomatico";
constexpr std::string_view kLong = "più lungo e dettagliato";
constexpr std::string_view kSmooth = "più chiaro e scorrevole";

// Used in two ways: tone_instruction matches a key as the beginning of a word, writing_text cuts
// the keys off as phrases. Keys that begin alike, such as "formal" and "formale", share one
// instruction, so their order does not change the tone. No key may be empty, since every word
// starts with an empty one.
constexpr std::array<TonePair, 51> TONE_PAIRS = {{
    {"formale", kFormal}, {"cortese", kPolite}, {"gentile", kKind}, {"educato", kPolite},
    {"breve", kShort}, {"corto", kShort}, {"conciso", kShort}, {"sintetico", kShort},
    {"informale", kFriendly}, {"amichevole", kFriendly}, {"colloquiale", kFriendly},
    {"professionale", kProfessional}, {"chiaro", kClear}, {"semplice", kSimple}, {"deciso", kFirm},
    {"diplomatico", kDiplomatic}, {"formal", kFormal}, {"polite", kPolite}, {"kind", kKind},
    {"short", kShort}, {"concise", kShort}, {"brief", kShort},
    {"informal", kFriendly}, {"friendly", kFriendly}, {"casual", kFriendly},
    {"clear", kClear}, {"simple", kSimple}, {"firm", kFirm}, {"assertive", kFirm},
    {"shorter", kShort}, {"briefly", kShort}, {"concisely", kShort},
    {"clearer", kClear}, {"clearly", kClear}, {"simpler", kSimple}, {"simply", kSimple},
    {"friendlier", kFriendly}, {"warmer", kFriendly}, {"informally", kFriendly}, {"casually", kFriendly},
    {"formally", kFormal}, {"politely", kPolite}, {"kinder", kKind}, {"nicer", kKind}, {"firmer", kFirm},
    {"professional", kProfessional}, {"professionally", kProfessional},
    {"diplomatic", kDiplomatic}, {"diplomatically", kDiplomatic}, {"longer", kLong}, {"better", kSmooth},
}};

// What "less" or "meno" before the word asks for: "less formal" gives kFriendly. Several keys are
// stems that cover the Italian endings, "lung" for both "lungo" and "lunga".
constexpr std::array<TonePair, 23> OPPOSITE_TONE_PAIRS = {{
    {"formal", kFriendly}, {"formale", kFriendly},
    {"informal", kFormal}, {"informale", kFormal}, {"casual", kFormal}, {"colloquiale", kFormal},
    {"long", kShort}, {"lung", kShort}, {"wordy", kShort}, {"verbose", kShort}, {"proliss", kShort},
    {"complicat", kSimple}, {"complex", kSimple}, {"compless", kSimple}, {"technical", kSimple}, {"tecnic", kSimple},
    {"aggressiv", kDiplomatic}, {"harsh", kKind}, {"rude", kPolite}, {"dur", kKind}, {"brusc", kKind},
    {"cold", kFriendly}, {"fredd", kFriendly},
}};

// Words of the request itself, which writing_text peels off one after another until the user's own
// text begins. Adding a common word here also removes it from the start of texts given without a
// colon.
constexpr std::array<std::string_view, 66> INSTRUCTION_PHRASES = {
    "il seguente testo", "il seguente", "questo testo", "questa frase", "questo messaggio", "questa mail",
    "questa email", "questo paragrafo", "questa lettera", "il testo", "il messaggio", "la frase", "la mail",
    "il documento", "questo documento", "il file", "per favore", "in tono", "in modo", "in maniera", "un po'",
    "un po", "piu", "the following text", "the following", "this text", "this sentence", "this message",
    "this email", "this mail", "this paragraph", "this letter", "the text", "the message", "the sentence",
    "the email", "the document", "this document", "the file", "please", "in a", "in an", "a bit", "a little",
    "more", "to be", "tone", "way", "manner", "it", "less", "meno", "much", "molto", "sound", "lungo", "lunga",
    "this", "that", "email", "mail", "message", "text", "letter", "sentence", "paragraph",
};
static_assert(text::all_filled(INSTRUCTION_PHRASES));

constexpr std::array<std::string_view, 15> ENGLISH_MARKERS = {
    "is", "to", "of", "we", "the", "and", "you", "are", "for", "with", "dear", "your", "hello", "please", "thanks",
};
static_assert(text::all_filled(ENGLISH_MARKERS));

constexpr std::array<std::string_view, 13> DOCUMENT_PRONOUNS = {
    "it", "esso", "essa", "this", "that", "these", "those", "questo", "questa", "questi", "queste", "quello",
    "quella",
};
static_assert(text::all_filled(DOCUMENT_PRONOUNS));

constexpr std::array<std::string_view, 20> LEADING_WORDS = {
    "a", "i", "l", "il", "lo", "la", "le", "un", "an", "my", "gli", "una", "mio", "mia", "mie", "the", "miei",
    "last", "ultimo", "ultima",
};
static_assert(text::all_filled(LEADING_WORDS));

// "in inglese", "dall'inglese", "dal inglese", "into english", "in english", "to english", "from english" ...
const std::vector<std::string>& language_phrases() {
    // Built on the first call and kept for the whole run, so the reference returned stays valid.
    static const std::vector<std::string> phrases = [] {
        std::vector<std::string> built;
        for (const LanguageNames& language : LANGUAGES) {
            const std::string italian(language.italian);
            const std::string english(language.english);
            // "dall'" and "dal" are both built for each language, whether or not its name begins
            // with a vowel; the form that does not fit simply finds no match.
            for (const std::string& phrase : {"in " + italian, "dall'" + italian, "dal " + italian, "into " + english,
                                              "in " + english, "to " + english, "from " + english}) {
                built.push_back(phrase);
            }
        }
        return built;
    }();
    return phrases;
}

template <typename Table>
std::optional<std::string_view> first_text_after(std::string_view text, const Table& phrases) {
    // Table order decides, not length. The template lets the same search run over arrays of views,
    // the vector of language phrases and the keys of TONE_PAIRS.
    for (const auto& phrase : phrases) {
        if (auto rest = text::text_after_phrase(text, phrase)) return rest;
    }
    return std::nullopt;
}

bool is_token_end(char32_t c) {
    return utf8::is_white_space(c) || c == U'!' || c == U',' || c == U'.' || c == U':' || c == U'?';
}

std::string_view skip_while(std::string_view text, auto&& skipped) {
    while (!text.empty()) {
        // Goes forward by decoded characters, so a blank or mark of several bytes is removed whole
        // and the view still begins on a character.
        const auto c = utf8::decode_at(text, 0);
        if (!skipped(c.code_point)) break;
        text.remove_prefix(c.length);
    }
    return text;
}

// After "less" / "meno": the rest behind a token that begins an opposite-tone key.
std::optional<std::string_view> after_opposite_tone(std::string_view text) {
    // Gives what follows "less formal" or "meno formale". For "less than ten words" the token
    // "than" begins with no opposite-tone key, so nothing is returned and the caller's other
    // tables have their turn.
    for (const std::string_view less : {"less", "meno"}) {
        auto rest = text::text_after_phrase(text, less);
        if (!rest) continue;
        const std::string_view from = skip_while(*rest, utf8::is_white_space);
        std::size_t end = 0;
        while (end < from.size()) {
            const auto c = utf8::decode_at(from, end);
            if (is_token_end(c.code_point)) break;
            end += c.length;
        }
        if (end == 0) continue;
        // Only the copy used for the comparison is normalised. The end is measured on the typed
        // text, so the rest returned is cut from what the user wrote.
        const std::string token = text::normalize_apostrophes(from.substr(0, end));
        if (std::ranges::any_of(OPPOSITE_TONE_PAIRS, [&](const TonePair& pair) { return token.starts_with(pair.key); })) {
            return from.substr(end);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> first_tone_for(std::string_view word, std::span<const TonePair> pairs) {
    for (const TonePair& pair : pairs) {
        if (word.starts_with(pair.key)) return pair.instruction;
    }
    return std::nullopt;
}

std::vector<std::string_view> words_before_colon(std::string_view rest) {
    // Behind a colon stands the text to work on, whose words must not be read as a tone or a
    // target language. Without a colon find gives npos and all the words are returned.
    return text::chat_words(rest.substr(0, rest.find(':')));
}

std::string_view default_tone(std::span<const std::string_view> head) {
    if (!head.empty()) {
        // The first word is the verb, which can carry the wish by itself: "accorcialo" gives
        // kShort and "allungalo" kLong, while "riscrivilo" falls to kSmooth.
        const std::string_view first = head.front();
        for (const std::string_view stem : {"accorci", "abbrevi", "shorten", "tighten"})
            if (first.starts_with(stem)) return kShort;
        for (const std::string_view stem : {"allung", "lengthen"})
            if (first.starts_with(stem)) return kLong;
    }
    return kSmooth;
}

std::optional<WritingMode> drafting_mode(std::string_view rest) {
    const auto prefix = text::first_phrase(rest, DRAFTING_PREFIXES);
    if (!prefix) return std::nullopt;
    const std::vector<std::string_view> after = text::chat_words(rest.substr(prefix->size()));
    // A verb with nothing after it is not a drafting request.
    if (after.empty()) return std::nullopt;
    for (const std::string_view word : after) {
        if (text::is_one_of(word, DRAFTING_SKIP_WORDS)) continue;
        if (text::is_one_of(word, EMAIL_WORDS)) return WritingMode::Email;
        if (text::is_one_of(word, MESSAGE_WORDS)) return WritingMode::Message;
        // The first word outside the skip list settles it. "Scrivimi una breve mail" passes over
        // "una" and "breve" and gives Email; "write a report about email" stops at "report", so
        // the later "email" does not count.
        break;
    }
    // "Scrivi a mia sorella che …", "Write to the landlord …": a message all the same.
    if ((rest.starts_with("scriv") && after.front() == "a") || (rest.starts_with("write") && after.front() == "to")) {
        return WritingMode::Message;
    }
    return std::nullopt;
}

}  // namespace

// Peels the instruction off the front, one phrase each round, until no table matches. From "this
// text into english: Ciao a tutti" it takes "this text", then "into english", and stops at the
// colon, which makes explicit_ true and leaves "Ciao a tutti".
WritingText writing_text(std::string_view text) {
    for (;;) {
        text = skip_while(text, [](char32_t c) { return utf8::is_white_space(c) || c == U','; });
        // Must come before INSTRUCTION_PHRASES, which holds "less" and "meno" on their own: from
        // "less technical" that table would take only "less", and "technical", no key of
        // TONE_PAIRS, would stay in the text.
        if (auto rest = after_opposite_tone(text)) {
            text = *rest;
        } else if (auto rest = first_text_after(text, INSTRUCTION_PHRASES)) {
            text = *rest;
        } else if (auto rest = first_text_after(text, language_phrases())) {
            text = *rest;
        } else if (auto rest = first_text_after(text, std::views::transform(TONE_PAIRS, &TonePair::key))) {
            text = *rest;
        } else {
            break;
        }
    }
    WritingText result;
    // Read before the next step skips the colon. Only a colon right after the instruction counts,
    // not one further on in the text.
    result.explicit_ = text.starts_with(':');
    text = skip_while(text, [](char32_t c) {
        return utf8::is_white_space(c) || c == U',' || c == U'-' || c == U'.' || c == U':';
    });
    // Trimmed again after the quote marks go, for blanks just inside them.
    const std::string_view cleaned = utf8::trim(text::trim_quote_marks(utf8::trim(text)));
    const std::u32string chars = utf8::decode(cleaned);
    // When only marks are left the text stays empty, and writing_request takes that as no text
    // given. explicit_ can still be true then, as for a bare "traduci:".
    if (std::ranges::any_of(chars, unicode::is_letter_or_digit)) result.text = std::string(cleaned);
    return result;
}

std::optional<std::string_view> tone_instruction(std::span<const std::string_view> words) {
    // Without a colon the words run on into the user's text, so only the first six are searched
    // for a tone.
    const std::size_t limit = std::min<std::size_t>(words.size(), 6);
    for (std::size_t i = 0; i < limit; ++i) {
        const std::string_view word = words[i];
        const std::string_view before = i > 0 ? words[i - 1] : std::string_view{};
        // The words must be normalised, with "piu" unaccented. "Lungo" and "long" ask for length
        // only after "piu" or "more", so they have no entry in TONE_PAIRS.
        if (i > 0 && (before == "piu" || before == "more") && (word.starts_with("lung") || word == "long")) return kLong;
        if (i > 0 && (before == "less" || before == "meno")) {
            if (auto tone = first_tone_for(word, OPPOSITE_TONE_PAIRS)) return tone;
            // After "less" a word without an opposite is passed over. Falling through to
            // TONE_PAIRS would turn "less polite" into a request for more politeness.
            continue;
        }
        if (auto tone = first_tone_for(word, TONE_PAIRS)) return tone;
    }
    return std::nullopt;
}

bool refers_to_document(std::string_view text) {
    const std::string normal = text::normalize_apostrophes(text);
    const std::vector<std::string_view> words = text::chat_words(normal);
    if (words.empty()) return false;
    if (text::is_one_of(words.front(), DOCUMENT_PRONOUNS)) return true;
    // Articles, possessives and "last" are passed over to reach the word that counts: "il mio
    // ultimo contratto" is judged on "contratto". A text of leading words alone refers to nothing.
    const auto q = std::ranges::find_if(words, [](std::string_view w) { return !text::is_one_of(w, LEADING_WORDS); });
    if (q == words.end()) return false;
    return text::is_one_of(*q, DOCUMENT_PRONOUNS) || names_object(*q);
}

std::optional<std::string_view> language_name(std::string_view word) { return language_italian_name(word); }

std::optional<std::string_view> target_language(std::span<const std::string_view> words) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        // "From" is not looked at, so "from english to french" gives French. A preposition without
        // a language after it does not end the search: "to me in french" goes on to "in french".
        if (words[i] != "in" && words[i] != "to" && words[i] != "into") continue;
        if (auto name = language_name(words[i + 1])) return name;
    }
    return std::nullopt;
}

bool looks_english(std::string_view text) {
    const std::string normal = text::normalize_apostrophes(text);
    const auto words = text::chat_words(normal);
    // Counts occurrences, so one marker used twice is enough, while a single "thanks" in an
    // Italian text is not.
    return std::ranges::count_if(words, [](std::string_view w) { return text::is_one_of(w, ENGLISH_MARKERS); }) >= 2;
}

// The modes are tried in a fixed order, drafting first, and a step that finds nothing leaves the
// request to the next. "Fammi un riassunto" matches the drafting verb "fammi", but "riassunto" is
// no email or message word, so it goes on to the summarising step. The normalised rest serves to
// recognise tone, language and some of the verbs; the text itself is cut from the typed message.
std::optional<intent::Writing> writing_request(std::string_view rest, std::string_view message,
                                               bool has_attachment) {
    const std::string_view typed = text::strip_leading_fillers(utf8::trim(message));
    const std::vector<std::string_view> head = words_before_colon(rest);

    if (const auto mode = drafting_mode(rest)) {
        // There is no text to work on yet, so the whole request is handed over: it says whom to
        // write to and what about.
        return intent::Writing{*mode, std::string(utf8::trim(typed)), std::nullopt};
    }
    if (const auto after = first_text_after(typed, PROOFREADING_PHRASES)) {
        // An empty text does not undo the recognition: "correggi" alone is still a Proofread, with
        // nothing in its text.
        return intent::Writing{WritingMode::Proofread, writing_text(*after).text, std::nullopt};
    }
    // "Make it" and "fallo" open many other requests, so they count only with a tone word before
    // the colon. The rephrasing verbs need none.
    const bool tone = text::starts_with_any(rest, TONE_STARTERS) && tone_instruction(head).has_value();
    if (text::starts_with_any(rest, REPHRASING_PHRASES) || tone) {
        // The test above ran on rest but the cut is made on typed; if neither table matches there,
        // the whole message is kept.
        std::string_view after = typed;
        if (auto found = first_text_after(typed, REPHRASING_PHRASES)) after = *found;
        else if (auto found = first_text_after(typed, TONE_STARTERS)) after = *found;
        // A tone that is named wins over the verb: "accorcialo" alone gives kShort, "riscrivilo
        // formale" gives kFormal.
        const std::string_view detail = tone_instruction(head).value_or(default_tone(head));
        return intent::Writing{WritingMode::Rephrase, writing_text(after).text, std::string(detail)};
    }
    if (const auto after = first_text_after(typed, SUMMARISING_PHRASES)) {
        WritingText text = writing_text(*after);
        // After a colon a text of any length is taken. Without one it needs at least 40 characters
        // and must not point to a document; otherwise the request goes on to the translating step.
        if (!text.text.empty() && (text.explicit_ || (utf8::count_chars(text.text) > 39 && !refers_to_document(text.text)))) {
            return intent::Writing{WritingMode::Summarize, std::move(text.text), std::nullopt};
        }
    }
    if (const auto after = first_text_after(typed, TRANSLATING_PHRASES)) {
        WritingText text = writing_text(*after);
        // With an attachment and no text this is not a writing task. Without one the request is
        // kept, with an empty text and its target language.
        if (text.text.empty() && has_attachment) return std::nullopt;
        // The colon settles doubtful cases: "traduci: questa casa è bella" is translated, while
        // without the colon the leading "questa" reads as pointing to a document and gives
        // nothing.
        if (text.explicit_ || !refers_to_document(text.text)) {
            // With no target named, English text goes to Italian and the rest to English:
            // "translate: thanks for the card" has three markers and gives "italiano". The
            // language is worked out before the next line moves the text away, since looks_english
            // reads it.
            std::string language(target_language(head).value_or(looks_english(text.text) ? "italiano" : "inglese"));
            return intent::Writing{WritingMode::Translate, std::move(text.text), std::move(language)};
        }
    }
    return std::nullopt;
}

}  // namespace brivo::chat
