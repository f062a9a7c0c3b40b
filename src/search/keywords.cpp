/*
 * Turns chat text into search words and FTS5 query strings, and prepares and reads the model
 * request that supplies further words. period_filter folds the text, takes out the first year and
 * month, and drops filler words. Each remaining word becomes a quoted term through
 * stem_search_word and fts_term, which the AND and OR builders join. Model keywords take a longer
 * path: parse_search_keywords splits and trims the answer, and fts_or_query passes each keyword
 * through period_filter again before building terms.
 */
#include "search/keywords.h"

#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "llm/http_calls.h"
#include "organizer/folder_language.h"
#include "text/chat_text.h"
#include "text/json_answer.h"

#include <algorithm>
#include <array>
#include <ranges>

namespace brivo::search {
namespace {

struct MonthWords {
    std::string_view italian;
    std::string_view english;  // empty: May has no English full name here
    std::string_view italian_short;
    std::string_view english_short;
};

// A month's number is its position plus one, so the order must stay that of the calendar. English
// "may" appears only as a short form, which makes it count as a month only when the words around
// it support that.
constexpr std::array<MonthWords, 12> kMonths{{
    {"gennaio", "january", "gen", "jan"},     {"febbraio", "february", "feb", "feb"},
    {"marzo", "march", "mar", "mar"},         {"aprile", "april", "apr", "apr"},
    {"maggio", "", "mag", "may"},             {"giugno", "june", "giu", "jun"},
    {"luglio", "july", "lug", "jul"},         {"agosto", "august", "ago", "aug"},
    {"settembre", "september", "set", "sep"}, {"ottobre", "october", "ott", "oct"},
    {"novembre", "november", "nov", "nov"},   {"dicembre", "december", "dic", "dec"},
}};

// Compared with words already folded by normalize_query, so new entries must be written the same
// way: lower case and without accents, like "perche".
constexpr std::array<std::string_view, 197> kStopWords{
    "the", "an", "of", "to", "on", "at", "for", "from", "with", "and", "or", "my", "me", "you", "your", "it", "its",
    "is", "are", "was", "were", "be", "did", "do", "does", "have", "has", "had", "where", "when", "what", "which",
    "who", "how", "put", "find", "search", "look", "looking", "show", "open", "get", "please", "can", "could",
    "would", "file", "files", "document", "documents", "doc", "docs", "that", "this", "these", "those", "all", "any",
    "some", "about", "into", "there", "here", "we", "our", "us", "they", "them", "their", "by", "so", "just", "also",
    "may", "might", "will", "should", "must", "need", "il", "lo", "la", "gli", "le", "un", "uno", "una", "di", "da",
    "in", "con", "su", "per", "tra", "fra", "del", "dello", "della", "dei", "degli", "delle", "al", "allo", "alla",
    "ai", "agli", "alle", "dal", "dallo", "dalla", "dai", "dagli", "dalle", "nel", "nello", "nella", "nei", "negli",
    "nelle", "sul", "sullo", "sulla", "sui", "sugli", "sulle", "ed", "od", "ma", "che", "chi", "cui", "non", "si",
    "mi", "ti", "ci", "vi", "te", "se", "ne", "io", "tu", "lui", "lei", "noi", "voi", "loro", "mio", "mia", "miei",
    "mie", "tuo", "tua", "suo", "sua", "questo", "questa", "quello", "quella", "ho", "hai", "ha", "abbiamo", "avete",
    "hanno", "sono", "era", "dove", "come", "quando", "quale", "quali", "cosa", "perche", "messo", "messa", "messi",
    "trova", "trovami", "cerca", "cercami", "ritrova", "recupera", "mostra", "mostrami", "fammi", "vedere",
    "documento", "documenti", "dov", "puoi", "potresti", "favore", "anche", "tutto", "tutti", "tutte"};

constexpr std::array<std::string_view, 131> kNoiseWords{
    "dell", "dall", "nell", "sull", "coll", "quest", "quell", "cos", "com", "anch", "senz", "pc", "computer", "disco",
    "cartella", "cartelle", "scrivania", "desktop", "download", "downloads", "archivio", "riordinato", "riordinata",
    "riordinati", "riordinate", "sistemato", "sistemata", "sistemati", "sistemate", "salvato", "salvata", "salvati",
    "salvate", "dammi", "apri", "aprimi", "voglio", "vorrei", "serve", "trovare", "cercare", "ritrovare", "dovrebbe",
    "qui", "ecco", "anno", "anni", "mese", "mesi", "scorso", "scorsa", "giorno", "giorni", "disk", "folder",
    "folders", "archive", "archived", "organized", "organised", "sorted", "tidied", "saved", "stored", "want", "year",
    "years", "month", "months", "week", "weeks", "day", "days", "last", "ago", "save", "saving", "keep", "kept",
    "downloaded", "uploaded", "received", "got", "yesterday", "today", "latest", "recent", "recently", "newest",
    "retrieve", "fetch", "locate", "list", "help", "am", "im", "cannot", "cant", "mr", "mrs", "ms", "dr", "sig",
    "sigg", "signor", "signora", "dott", "dottor", "ieri", "oggi", "ultimo", "ultima", "ultimi", "ultime", "recente",
    "recenti", "scaricato", "scaricata", "scaricati", "scaricate", "trovo", "cercando", "cercavo", "sto", "stavo",
    "servono", "bisogno", "riesco", "aiutami", "elenca", "elencami"};

// Words before a short month form that make it a month ("bolletta di mar").
constexpr std::array<std::string_view, 5> kShortMonthContext{"a", "di", "in", "of", "from"};

// Caps the OR query and the parsed model answer; fts_and_query has no limit of its own.
constexpr std::size_t kMaxQueryWords = 8;
constexpr std::size_t kMinWordChars = 2;
// Checked before each of the two removals in stem_search_word, so a shortened stem keeps at least
// four characters.
constexpr std::size_t kStemMinChars = 5;
constexpr std::uint32_t kKeywordTokens = 60;

constexpr TextPair kKeywordPromptItalianFolders{
    "L'utente cerca un documento nel suo archivio (fatture, bollette, contratti, biglietti, ricevute...). Dai da 1 a "
    "6 parole singole in italiano per cercarlo: il tipo di documento, sinonimi, il mittente o l'argomento (per "
    "esempio \"luce\" → \"bolletta\", \"energia\", \"enel\"). Rispondi solo con il JSON.",
    "The user is looking for a document in their archive (invoices, bills, contracts, tickets, receipts...). Give 1 "
    "to 6 single Italian words to search for it: the document type, synonyms, the sender or the topic (for example "
    "\"electricity\" → \"bolletta\", \"luce\", \"energia\"). Answer only with the JSON."};
constexpr TextPair kKeywordPromptEnglishFolders{
    "L'utente cerca un documento nel suo archivio (fatture, bollette, contratti, biglietti, ricevute...). Dai da 1 a "
    "6 parole singole in inglese per cercarlo: il tipo di documento, sinonimi, il mittente o l'argomento (per "
    "esempio \"luce\" → \"electricity\", \"bill\", \"energy\"). Rispondi solo con il JSON.",
    "The user is looking for a document in their archive (invoices, bills, contracts, tickets, receipts...). Give 1 "
    "to 6 single English words to search for it: the document type, synonyms, the sender or the topic (for example "
    "\"power\" → \"electricity\", \"bill\", \"energy\"). Answer only with the JSON."};

bool listed(auto&& list, std::string_view word) { return std::ranges::find(list, word) != std::ranges::end(list); }

bool is_year_word(std::string_view w) {
    return w.size() == 4 && std::ranges::all_of(w, [](char c) { return c >= '0' && c <= '9'; }) &&
           (w.starts_with("19") || w.starts_with("20"));
}

// The month number, from 1: "marzo" is at index 2 and gives 3. The check for an empty English name
// keeps an empty word from matching May.
std::optional<std::uint32_t> full_month(std::string_view w) {
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (w == kMonths[i].italian || (!kMonths[i].english.empty() && w == kMonths[i].english))
            return static_cast<std::uint32_t>(i + 1);
    return std::nullopt;
}

// Only proposes a month, because forms such as "set" or "mar" can be ordinary words; period_filter
// decides from the neighbouring words.
std::optional<std::uint32_t> short_month(std::string_view w) {
    if (utf8::count_chars(w) != 3) return std::nullopt;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (w == kMonths[i].italian_short || w == kMonths[i].english_short) return static_cast<std::uint32_t>(i + 1);
    return std::nullopt;
}

bool is_alphanumeric(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           unicode::is_letter_or_digit(c);
}

// `word` without non-alphanumeric characters at either end.
std::string trim_non_alphanumeric(std::string_view word) {
    // Decoded first so that an accented letter or a typographic quote at either end is judged as
    // one character, not as separate bytes. A word made only of punctuation comes back empty.
    std::u32string chars = utf8::decode(word);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && !is_alphanumeric(chars[begin])) ++begin;
    while (end > begin && !is_alphanumeric(chars[end - 1])) --end;
    return utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

bool is_ascii_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

PeriodFilter period_filter(std::string_view text, std::span<const std::string_view> extra) {
    const std::string folded = text::normalize_query(text);
    // The words are views into `folded`, which must therefore stay alive and unchanged until the
    // loop ends.
    const std::vector<std::string_view> w = text::chat_words(folded);
    PeriodFilter out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string_view word = w[i];
        if (is_year_word(word)) {
            // The first year wins, and later ones are still removed from the search words. "2023"
            // adds up as 2000 + 0 + 20 + 3.
            if (!out.year) out.year = (word[0] - '0') * 1000 + (word[1] - '0') * 100 + (word[2] - '0') * 10 + (word[3] - '0');
            continue;
        }
        std::optional<std::uint32_t> month = full_month(word);
        if (!month) {
            if (auto candidate = short_month(word)) {
                // "mar 2024" is accepted through the year after it and "di mar" through the word
                // before it. Without either, the form goes on to the filters below: "gen" stays a
                // search word, while "may" is dropped as a stop word.
                const bool year_after = i + 1 < w.size() && is_year_word(w[i + 1]);
                const bool context_before = i > 0 && listed(kShortMonthContext, w[i - 1]);
                if (year_after || context_before) month = candidate;
            }
        }
        if (month) {
            if (!out.month) out.month = *month;
            continue;
        }
        // Must come after the month test: "may" is also a stop word, and filtering first would
        // lose the month in "may 2024".
        if (utf8::count_chars(word) < kMinWordChars || listed(kStopWords, word) || listed(kNoiseWords, word)) continue;
        if (std::ranges::any_of(extra, [&](std::string_view x) { return text::normalize_query(x) == word; })) continue;
        if (!listed(out.words, word)) out.words.emplace_back(word);
    }
    return out;
}

// The result points into the caller's text, so it is valid only as long as that text. "invoices"
// loses its "s", then its "e", and gives "invoic"; "glass" is kept whole because of its double
// "s".
std::string_view stem_search_word(std::string_view word) {
    std::string_view rest = word;
    if (utf8::count_chars(rest) >= kStemMinChars && rest.ends_with('s') && !rest.ends_with("ss"))
        rest.remove_suffix(1);
    if (utf8::count_chars(rest) >= kStemMinChars && !rest.empty() && is_ascii_vowel(rest.back())) rest.remove_suffix(1);
    return rest;
}

std::string fts_term(std::string_view word) {
    const std::string_view stem = stem_search_word(word);
    std::string term = "\"";
    for (char c : stem) {
        term += c;
        // Inside a quoted FTS5 string a double quote is written twice; a single one would end the
        // term and let the rest be read as query syntax.
        if (c == '"') term += '"';
    }
    term += '"';
    // Measures the whole word, not its stem: "bolle" has five characters, so its four-character
    // stem still becomes the prefix term "boll"*, while "luce" stays exact. The star stands
    // outside the quotes, where FTS5 reads it as the prefix operator.
    if (utf8::count_chars(word) > 4) term += '*';
    return term;
}

// "bollette" and "luce" give "bollett"* AND "luce", so a document must match both terms.
std::string fts_and_query(std::span<const std::string> words) {
    std::string query;
    for (const std::string& word : words) {
        if (!query.empty()) query += " AND ";
        query += fts_term(word);
    }
    return query;
}

std::optional<std::string> fts_or_query(std::span<const std::string> keywords) {
    // One keyword may yield several words or none. Only the words of each PeriodFilter are used,
    // so a year or month inside a keyword does not narrow the search.
    std::vector<std::string> words;
    for (const std::string& keyword : keywords)
        for (std::string& word : period_filter(keyword).words)
            if (!listed(words, word)) words.push_back(std::move(word));
    // Cut after duplicates are removed, so repeated words do not use up the eight places. The
    // earliest words are kept.
    if (words.size() > kMaxQueryWords) words.resize(kMaxQueryWords);
    if (words.empty()) return std::nullopt;
    std::string query;
    for (const std::string& word : words) {
        if (!query.empty()) query += " OR ";
        query += fts_term(word);
    }
    return query;
}

// The "parole" key must stay the same as the one parse_search_keywords reads.
nlohmann::json search_keywords_schema() {
    return nlohmann::json{
        {"type", "object"},
        {"properties",
         {{"parole",
           {{"type", "array"},
            {"items", {{"type", "string"}, {"maxLength", 30}}},
            {"minItems", 1},
            {"maxItems", 6}}}}},
        {"required", {"parole"}},
        {"additionalProperties", false}};
}

// The folder language picks which pair of prompts is used, and so the language of the words asked
// for, since they have to match text in the archive. The question itself is sent unchanged as the
// user message.
nlohmann::json ask_search_keywords(std::string_view question) {
    const TextPair& prompt =
        organizer::folder_language() == UiLanguage::Italian ? kKeywordPromptItalianFolders : kKeywordPromptEnglishFolders;
    return llm::structured_request_body({"system", prompt.str()}, {"user", std::string(question)}, "parole",
                                        search_keywords_schema(), kKeywordTokens, 0.0f);
}

std::expected<std::vector<std::string>, text::ModelAnswerError> parse_search_keywords(std::string_view answer) {
    auto value = text::first_json_object(answer);
    if (!value) return std::unexpected(value.error());
    // The order matters: looking up a key with [] on a JSON value such as an array or a number
    // throws, so the object test comes first.
    if (!value->is_object() || !value->contains("parole") || !(*value)["parole"].is_array())
        return std::unexpected(text::ModelAnswerError::invalid("manca \"parole\""));
    std::vector<std::string> words;
    for (const auto& element : (*value)["parole"]) {
        // A non-string element is skipped rather than failing the whole answer; get<std::string>
        // would throw on it.
        if (!element.is_string()) continue;
        const std::string folded = text::normalize_apostrophes(element.get<std::string>());
        // An element holding a phrase such as "bolletta luce" becomes two words. Repeated spaces
        // give empty pieces, which the length test below discards.
        for (std::string_view piece : std::views::split(folded, ' ') | std::views::transform([](auto&& r) {
                                          return std::string_view(r.begin(), r.end());
                                      })) {
            std::string word = trim_non_alphanumeric(piece);
            if (utf8::count_chars(word) >= kMinWordChars && !listed(words, word)) words.push_back(std::move(word));
        }
    }
    // Six elements can still split into more than eight words, so the cap is applied here as well.
    if (words.size() > kMaxQueryWords) words.resize(kMaxQueryWords);
    // A well-formed answer with no usable word gets the empty error, which callers can tell apart
    // from the invalid one above.
    if (words.empty()) return std::unexpected(text::ModelAnswerError::empty());
    return words;
}

}  // namespace brivo::search
