/*
 * Builds a file name from a document's description or, failing that, from the name it was dropped
 * with. proposed_file_name tries three stems in turn: date, type and sender joined with "_", then
 * the description's own proposed name, then the dropped stem. to_check_file_name goes straight to
 * the dropped stem and puts a prefix before it. Both end in fitted_name, which gets a stem already
 * cleaned to STEM_LIMIT and the cleaned extension of the dropped name.
 */
#include "organizer/proposed_names.h"

#include "common/time.h"
#include "common/utf8.h"
#include "organizer/folder_language.h"
#include "organizer/internal/name_rules.h"
#include "common/unicode.h"
#include "organizer/names.h"

#include <algorithm>
#include <array>

namespace brivo::organizer {

namespace {

std::string trimmed(std::string_view text) {
    return utf8::encode(utf8::trim(utf8::decode(text)));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing itself: usable_date has already made sure that the range lies inside the text and
// holds digits. "2024" builds up as 2, 20, 202, 2024.
int number_at(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The trimmed date when it is a real "YYYY-MM-DD" date from 1900 to 2100.
std::optional<std::string> usable_date(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string date = trimmed(*value);
    // The length test comes first so that the fixed positions used below exist. "2024-3-15" has
    // nine bytes and is refused here.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(date[i])) {
            return std::nullopt;
        }
    }
    const int year = number_at(date, 0, 4);
    const int month = number_at(date, 5, 2);
    const int day = number_at(date, 8, 2);
    // The month is tested before days_in_month is called, so that function only gets 1 to 12.
    // "2024-04-31" fails on the day.
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month)) {
        return std::nullopt;
    }
    return date;
}

bool is_document_extension(std::string_view extension) {
    static constexpr std::array<std::string_view, 4> kinds = {"md", "docx", "pdf", "txt"};
    const std::string lower = unicode::lower_full(extension);
    return std::find(kinds.begin(), kinds.end(), lower) != kinds.end();
}

// The stem the model's own proposal gives, without a document extension it carries.
std::string stem_from_new_name(std::string_view new_name) {
    const std::string name = trimmed(new_name);
    const NameParts parts = split_extension(name);
    // Only a listed extension is cut off. In "Contratto v1.2" the ending is not in the list, so
    // the whole name is kept as the stem.
    if (parts.extension && is_document_extension(*parts.extension)) {
        return sanitize_file_name(parts.stem, STEM_LIMIT);
    }
    return sanitize_file_name(name, STEM_LIMIT);
}

std::string dropped_extension(const NameParts& parts) {
    return parts.extension ? clean_extension(*parts.extension) : std::string();
}

}  // namespace

std::string name_part(const std::optional<std::string>& value, bool lower_case) {
    if (!value) {
        return {};
    }
    std::string part = sanitize_file_name(*value, STEM_LIMIT);
    if (lower_case) {
        part = unicode::lower_full(part);
    }
    // Replacing byte by byte cannot damage a character: in UTF-8 the byte of a space never occurs
    // inside a longer sequence. "Bolletta luce", lower-cased, becomes "bolletta-luce".
    std::replace(part.begin(), part.end(), ' ', '-');
    return part;
}

std::string proposed_file_name(const DocAnalysis& analysis, std::string_view dropped_name) {
    const NameParts dropped = split_extension(dropped_name);
    std::string stem;
    const auto date = usable_date(analysis.data_documento);
    const std::string type_part = name_part(analysis.tipo, true);
    const std::string sender_part = name_part(analysis.mittente, false);
    // A date alone does not make a name: it needs a type or a sender beside it. With 2024-03-15,
    // "Bolletta luce" and no sender the result is "2024-03-15_bolletta-luce", without a trailing
    // "_".
    if (date && (!type_part.empty() || !sender_part.empty())) {
        std::string joined = *date;
        for (const std::string* part : {&type_part, &sender_part}) {
            if (!part->empty()) {
                joined += '_';
                joined += *part;
            }
        }
        // Each part was limited on its own, so the joined text can exceed STEM_LIMIT and is cut
        // again.
        stem = sanitize_file_name(joined, STEM_LIMIT);
    } else {
        stem = stem_from_new_name(analysis.nuovo_nome);
    }
    if (stem.empty()) {
        stem = sanitize_file_name_or_default(dropped.stem, STEM_LIMIT);
    }
    return organizer::fitted_name("", stem, dropped_extension(dropped));
}

std::string to_check_file_name(std::string_view dropped_name) {
    const NameParts dropped = split_extension(dropped_name);
    const std::string stem = sanitize_file_name_or_default(dropped.stem, STEM_LIMIT);
    const std::string_view prefix = folder_language() == UiLanguage::Italian ? "da_verificare_" : "to_check_";
    return organizer::fitted_name(prefix, stem, dropped_extension(dropped));
}

}  // namespace brivo::organizer
