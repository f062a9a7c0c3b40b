/*
 * Decides which of two identical files to keep. has_copy_mark lowers the name, drops its extension
 * and tests the stem for known patterns; kept_over compares the marks first, then the times that
 * twin_file read, then the names. Only twin_file touches the disk.
 */
#include "organizer/copy_marks.h"

#include "organizer/names.h"

#include <array>
#include <system_error>
#include <tuple>

namespace brivo::organizer {

namespace {

// ASCII letters lowered; every other byte as it is (the marks are ASCII).
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` without the one to three digits it ends with; none when it ends otherwise.
std::optional<std::string_view> without_number(std::string_view text) {
    // "copia 12" gives "copia ", while "foto 2024" gives none, so a year is not taken for a copy
    // number.
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[text.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits > 3) return std::nullopt;
    return text.substr(0, text.size() - digits);
}

// `text` ends with `mark` and holds something before it.
bool ends_with_mark(std::string_view text, std::string_view mark) {
    // Strictly longer, so that a name made only of the mark does not count.
    return text.size() > mark.size() && text.ends_with(mark);
}

constexpr std::array<std::string_view, 2> kPrefixes{"copia di ", "copy of "};
// Endings as they come, and those that may take a number after a blank.
constexpr std::array<std::string_view, 6> kEndings{" - copia", " - copy", " (copia)", " (copy)", " (altra copia)",
                                                   " (another copy)"};
constexpr std::array<std::string_view, 2> kNumberedEndings{" copia", " copy"};

bool stem_has_copy_mark(std::string_view stem) {
    for (std::string_view prefix : kPrefixes)
        if (stem.size() > prefix.size() && stem.starts_with(prefix)) return true;
    for (std::string_view ending : kEndings)
        if (ends_with_mark(stem, ending)) return true;
    for (std::string_view ending : kNumberedEndings)
        if (ends_with_mark(stem, ending)) return true;
    // "… (1)", "…(1)", "… - Copia (2)", "… (copy 2)"
    if (stem.ends_with(')')) {
        const std::size_t open = stem.rfind('(');
        if (open != std::string_view::npos && open > 0) {
            // Leaves out both brackets: in "a (12)" the bracket opens at 2 and the length is 6 - 2
            // - 2, giving "12".
            const std::string_view inside = stem.substr(open + 1, stem.size() - open - 2);
            // A bare number may touch the name, as in "x(1)". With a word, a blank must precede
            // the bracket and something must precede the blank: "x (copy 2)" counts, "x(copy 2)"
            // does not.
            if (const auto rest = without_number(inside); rest && (rest->empty() || *rest == "copia " || *rest == "copy "))
                return rest->empty() || (open > 1 && stem[open - 1] == ' ');
        }
    }
    // "… copy 2", "… copia 3"
    if (const auto rest = without_number(stem); rest && rest->ends_with(' ')) {
        // Drops the blank before the number, so "foto copy 2" is tested as "foto copy".
        const std::string_view before = rest->substr(0, rest->size() - 1);
        for (std::string_view ending : kNumberedEndings)
            if (ends_with_mark(before, ending)) return true;
    }
    return false;
}

}  // namespace

bool has_copy_mark(std::string_view name) { return stem_has_copy_mark(split_extension(lowered(name)).stem); }

bool kept_over(const TwinFile& a, const TwinFile& b) {
    const bool a_marked = has_copy_mark(a.name), b_marked = has_copy_mark(b.name);
    if (a_marked != b_marked) return !a_marked;
    if (a.modified != b.modified) {
        // An unknown time loses to a known one; two unknown times compare equal and leave the
        // choice to the names.
        if (!a.modified) return false;
        if (!b.modified) return true;
        return *a.modified < *b.modified;
    }
    // The raw name settles equal keys. Identical names give false both ways, which keeps the order
    // strict.
    return std::tuple(name_key(a.name), a.name) < std::tuple(name_key(b.name), b.name);
}

TwinFile twin_file(const std::filesystem::path& path, std::string name) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    // A failed read becomes an empty time instead of an exception.
    return TwinFile{std::move(name), error ? std::nullopt : std::optional(modified)};
}

}  // namespace brivo::organizer
