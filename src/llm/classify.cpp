// The reader of the model's classification answer. It never trusts the schema:
// every limit (8 keywords, 10 deadlines, 240 summary characters, the amount's
// range) is applied here again, and any member of an unexpected type reads as
// missing, so a model that ignores its grammar still gives a usable description.
#include "llm/classify.h"

#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/categories.h"
#include "organizer/words.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace brivo::llm {
namespace {

constexpr TextPair kDeadlineFallback{"Scadenza", "Deadline"};

// Points into `object`, so the result is valid only while that JSON value lives unchanged. On a
// value that is not an object, find gives end(), which reads as a missing member.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The member as a string; a member of another JSON type counts as missing.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Empty text counts as no digits, so an empty date part, as in "2024--15", or an empty thousands
// group is turned down by the callers without a check of their own.
bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// None when the number overflows 64 bits or when anything is left after the digits; from_chars
// alone would accept "12x" as 12, hence the comparison with the end.
std::optional<std::uint64_t> read_digits(std::string_view digits) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty part. Callers
// count parts or reject empty ones, so dropping them here would let malformed dates and amounts
// through. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// The century rule matters within the accepted years: 1900 and 2100 have no 29 February, 2000 has
// one.
bool is_leap_year(std::uint64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// `month` must already be within 1..12, since it indexes the table unchecked.
std::uint64_t days_in_month(std::uint64_t year, std::uint64_t month) {
    static constexpr std::array<std::uint64_t, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

settings::Category read_category(const nlohmann::json& answer) {
    const std::string* word = string_member(answer, "categoria");
    return word ? organizer::category_from_model_word(*word) : settings::Category::Altro;
}

// Accepts the description either as an object or as a list, of which only the first element is
// used. Null means there is nothing to read, which parse_classification turns into an error.
const nlohmann::json* file_object(const nlohmann::json& answer) {
    const nlohmann::json* file = member(answer, "file");
    if (!file) return nullptr;
    if (file->is_object()) return file;
    if (file->is_array() && !file->empty() && file->front().is_object()) return &file->front();
    return nullptr;
}

std::string collapsed_member(const nlohmann::json& object, const char* name) {
    const std::string* text = string_member(object, name);
    return text ? collapse_spaces(*text) : std::string();
}

// Elements that hold several keywords are split too, and duplicates are found after lowercasing:
// ["Luce, Gas", "luce"] gives "luce" and "gas". The order of first appearance is kept, so the cap
// keeps the earliest ones.
std::vector<std::string> read_keywords(const nlohmann::json& file) {
    std::vector<std::string> keywords;
    const nlohmann::json* list = member(file, "parole_chiave");
    if (!list || !list->is_array()) return keywords;
    for (const nlohmann::json& element : *list) {
        if (!element.is_string()) continue;
        for (std::string_view piece : split_any(element.get_ref<const std::string&>(), ",;")) {
            std::string word = collapse_spaces(piece);
            if (word.empty()) continue;
            word = unicode::lower_full(word);
            if (keywords.size() >= KEYWORD_CAP) return keywords;
            if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) keywords.push_back(word);
        }
    }
    return keywords;
}

// The cap counts accepted deadlines only, so entries with an invalid date do not use up a place.
std::vector<organizer::Deadline> read_deadlines(const nlohmann::json& file) {
    std::vector<organizer::Deadline> deadlines;
    const nlohmann::json* list = member(file, "scadenze");
    if (!list || !list->is_array()) return deadlines;
    for (const nlohmann::json& element : *list) {
        if (deadlines.size() >= DEADLINE_CAP) break;
        if (auto deadline = read_deadline(element)) deadlines.push_back(std::move(*deadline));
    }
    return deadlines;
}

// Expects a word already in lower case. Dotted and undotted spellings are listed separately
// because the comparison is exact.
bool is_company_suffix(std::string_view word) {
    static constexpr std::array<std::string_view, 17> suffixes{
        "spa",    "srl",    "snc",    "sas",    "ltd",    "inc",    "llc",      "plc", "srls",
        "ltd.",   "inc.",   "gmbh",   "s.p.a.", "s.r.l.", "s.n.c.", "s.a.s.", "s.r.l.s."};
    return std::find(suffixes.begin(), suffixes.end(), word) != suffixes.end();
}

// A shouted name ("ENEL ENERGIA") in title case; words of at most 3 characters
// ("ITA", "SPA") are likely acronyms and stay.
std::string tame_capitals(std::string_view name) {
    std::vector<std::string> words;
    for (std::string_view word : split_any(name, " ")) {
        if (utf8::count_chars(word) <= 3) {
            words.emplace_back(word);
            continue;
        }
        // The first character may take several bytes in UTF-8; cutting at its decoded length keeps
        // a letter such as "È" whole.
        const std::size_t first = utf8::decode_at(word, 0).length;
        words.push_back(std::string(word.substr(0, first)) + unicode::lower_full(word.substr(first)));
    }
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

std::optional<std::int64_t> cents_of_number(double euros) {
    if (!std::isfinite(euros) || euros <= 0 || euros > 1000000.0) return std::nullopt;
    const double cents = std::round(euros * 100);  // halves away from zero
    if (cents < 1 || cents > static_cast<double>(AMOUNT_CAP_CENTS)) return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

void strip_prefix(std::string& text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
}

void strip_suffix(std::string& text, std::string_view suffix) {
    if (text.ends_with(suffix)) text.erase(text.size() - suffix.size());
}

// The integer part of an amount: plain digits, or groups of 1-3 then exactly 3
// digits joined by one kind of separator.
std::optional<std::uint64_t> integer_part(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (all_ascii_digits(text)) return read_digits(text);
    const bool commas = text.find(',') != std::string_view::npos;
    const bool periods = text.find('.') != std::string_view::npos;
    if (commas && periods) return std::nullopt;
    std::string digits;
    // "1.234.567" splits into "1", "234" and "567" and reads as 1234567, while "12.34" fails
    // because its second group has two digits. Mixed separators were refused above, since the
    // decimal part has already been cut off by the caller.
    const auto groups = split_any(text, ",.");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!all_ascii_digits(groups[i])) return std::nullopt;
        if (i == 0 ? groups[i].size() > 3 : groups[i].size() != 3) return std::nullopt;
        digits += groups[i];
    }
    return read_digits(digits);
}

// Finds the decimal separator first, then reads what stands before it as the integer part.
// "1.234,50 €" becomes "1.234,50"; the comma is last, so the decimals are 50, the integer part is
// 1234 and the result is 123450 cents.
std::optional<std::int64_t> cents_of_text(std::string_view written) {
    std::string compact;
    for (char32_t c : utf8::decode(written))
        if (!utf8::is_white_space(c)) utf8::append(compact, c);
    std::string text = unicode::lower_full(compact);
    strip_prefix(text, "€");
    strip_suffix(text, "€");
    // The longer word goes first: taking "eur" off "euro12" would leave "o12", which the character
    // check below rejects.
    strip_prefix(text, "euro");
    strip_suffix(text, "euro");
    strip_prefix(text, "eur");
    strip_suffix(text, "eur");
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != ',' && c != '.') return std::nullopt;

    const std::size_t last_comma = text.rfind(',');
    const std::size_t last_period = text.rfind('.');
    const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
    const std::size_t periods = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    // With both separators present, the later one is the decimal mark. A lone comma is always
    // decimal, so "1,234" fails on its three decimals, whereas a lone period followed by exactly
    // three digits groups thousands: "1.234" is 1234 euros. Repeated separators of one kind are
    // all grouping.
    std::optional<std::size_t> decimal_at;
    if (commas > 0 && periods > 0) {
        decimal_at = std::max(last_comma, last_period);
    } else if (commas == 1) {
        decimal_at = last_comma;
    } else if (periods == 1 && text.size() - last_period - 1 != 3) {
        decimal_at = last_period;
    }

    std::string_view integer_text = text;
    std::uint64_t decimals = 0;
    if (decimal_at) {
        const std::string_view fraction = std::string_view(text).substr(*decimal_at + 1);
        if (fraction.size() > 2) return std::nullopt;
        // One decimal digit means tenths: "12,5" gives 50 cents. The dereference relies on the
        // fraction being one or two digits, which holds because no separator follows the last one
        // and other characters were rejected earlier.
        if (!fraction.empty()) decimals = *read_digits(fraction) * (fraction.size() == 1 ? 10 : 1);
        integer_text = std::string_view(text).substr(0, *decimal_at);
    }
    const auto integer = integer_part(integer_text);
    if (!integer) return std::nullopt;
    std::int64_t cents = 0;
    // The integer part can be any 64-bit value here, so the conversion to cents is checked for
    // overflow before the cap is compared.
    if (*integer > static_cast<std::uint64_t>(INT64_MAX) ||
        __builtin_mul_overflow(static_cast<std::int64_t>(*integer), std::int64_t{100}, &cents) ||
        __builtin_add_overflow(cents, static_cast<std::int64_t>(decimals), &cents))
        return std::nullopt;
    if (cents < 1 || cents > AMOUNT_CAP_CENTS) return std::nullopt;
    return cents;
}

}  // namespace

std::string collapse_spaces(std::string_view text) { return join(organizer::split_words(text)); }

// The placeholder test runs on the collapsed, lowercased text, so "Non  Indicato" also counts as
// empty, while a real value is returned with its own capitals. Only a whole match counts; "none"
// inside a longer text stays.
std::optional<std::string> clean_optional_text(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string text = collapse_spaces(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    static constexpr std::array<std::string_view, 12> placeholders{
        "-",    "nd",      "n/a",     "n/d",         "null",          "none",
        "nessuno", "unknown", "sconosciuto", "non indicato", "not specified", "non specificato"};
    const std::string lowered = unicode::lower_full(text);
    if (std::find(placeholders.begin(), placeholders.end(), lowered) != placeholders.end()) return std::nullopt;
    return text;
}

std::optional<std::string> parse_iso_date(std::string_view text) {
    const auto parts = split_any(utf8::trim(text), ".-/");
    if (parts.size() != 3) return std::nullopt;
    for (std::string_view part : parts)
        if (!all_ascii_digits(part)) return std::nullopt;
    std::string_view year_text, month_text, day_text;
    // The four-digit part is the year and decides the order of the rest. "15/03/24" has no such
    // part and is refused, as its order would be ambiguous.
    if (parts[0].size() == 4) {
        year_text = parts[0], month_text = parts[1], day_text = parts[2];
    } else if (parts[2].size() == 4) {
        day_text = parts[0], month_text = parts[1], year_text = parts[2];
    } else {
        return std::nullopt;
    }
    const auto year = read_digits(year_text);
    const auto month = read_digits(month_text);
    const auto day = read_digits(day_text);
    if (!year || !month || !day) return std::nullopt;
    // Must come before the day check, because days_in_month needs a valid month.
    if (*year < 1900 || *year > 2100 || *month < 1 || *month > 12) return std::nullopt;
    if (*day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}", *year, *month, *day);
}

// The date is essential: without a valid one the entry is dropped. An empty or missing description
// only brings in the fallback.
std::optional<organizer::Deadline> read_deadline(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const std::string* date_text = string_member(value, "data");
    if (!date_text) return std::nullopt;
    auto date = parse_iso_date(*date_text);
    if (!date) return std::nullopt;
    std::string description = collapsed_member(value, "descrizione");
    if (description.empty()) description = kDeadlineFallback.str();
    return organizer::Deadline{std::move(*date), std::move(description)};
}

std::optional<std::string> read_sender(const nlohmann::json& value) {
    auto cleaned = clean_optional_text(value);
    if (!cleaned) return std::nullopt;
    std::vector<std::string> words = organizer::split_words(*cleaned);
    // Takes suffixes and loose punctuation off the end until a real word remains: "ROSSI - S.R.L."
    // loses "S.R.L.", then "-". A suffix word earlier in the name stays.
    while (!words.empty()) {
        const std::string& last = words.back();
        // For a word made only of commas and hyphens the search gives npos; the min turns that
        // into the word's length, so substr yields an empty string instead of throwing.
        const std::string bare = unicode::lower_full(last.substr(std::min(last.find_first_not_of(",-"), last.size())));
        if (!bare.empty() && !is_company_suffix(bare)) break;
        words.pop_back();
    }
    std::string name = join(words);
    while (!name.empty() && (name.back() == ' ' || name.back() == ',' || name.back() == '-')) name.pop_back();
    if (name.empty()) return std::nullopt;
    // Only a name without a single lowercase letter is changed, after the suffixes are gone: "ENEL
    // ENERGIA S.P.A." ends as "Enel Energia", while a name in mixed case keeps its spelling.
    if (!unicode::has_lowercase(name)) name = tame_capitals(name);
    return name;
}

std::optional<std::int64_t> read_amount(const nlohmann::json& value) {
    if (value.is_number()) return cents_of_number(value.get<double>());
    if (value.is_string()) return cents_of_text(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Only an unparsable answer, one that is not an object or one without a file description is an
// error. Everything else degrades field by field to an empty value or, for the category, to a
// default.
std::expected<organizer::Classification, LlmError> parse_classification(std::string_view answer, std::string_view file_name) {
    std::string_view text = utf8::trim(answer);
    // Keeps the span from the first "{" to the last "}", which drops prose or code fences around
    // the object. Without such a pair the whole text goes to the parser.
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        text = text.substr(open, close - open + 1);

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(LlmError::json(e.what()));
    }
    if (!value.is_object()) return std::unexpected(LlmError::json("la risposta non è un oggetto"));
    const nlohmann::json* file = file_object(value);
    if (!file) return std::unexpected(LlmError::json("manca l'analisi del file"));

    organizer::Classification result;
    result.category = read_category(value);
    result.folder_proposal = collapsed_member(value, "nome_cartella");

    organizer::DocAnalysis& analysis = result.analysis;
    analysis.originale = std::string(file_name);
    analysis.nuovo_nome = collapsed_member(*file, "nuovo_nome");
    // Spaces are collapsed before the cut so that the limit counts the text as stored; the trim
    // afterwards removes a blank left at the cut.
    analysis.riassunto =
        organizer::trim_end_whitespace(utf8::first_chars(collapsed_member(*file, "riassunto"), SUMMARY_CAP_CHARS));
    // A missing member is read as JSON null, which clean_optional_text, like read_sender and
    // read_amount below, turns into no value.
    if (auto kind = clean_optional_text(file->value("tipo", nlohmann::json()))) analysis.tipo = unicode::lower_full(*kind);
    if (const std::string* date = string_member(*file, "data_documento")) analysis.data_documento = parse_iso_date(*date);
    analysis.mittente = read_sender(file->value("mittente", nlohmann::json()));
    analysis.parole_chiave = read_keywords(*file);
    analysis.scadenze = read_deadlines(*file);
    analysis.importo_centesimi = read_amount(file->value("importo", nlohmann::json()));
    return result;
}

}  // namespace brivo::llm
