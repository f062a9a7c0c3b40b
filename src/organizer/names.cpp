/*
 * Cleans, compares, numbers and shortens names. Cleaning runs in a fixed order: normalise, blank
 * out forbidden characters, collapse blanks, strip outer dots, cut, then guard against device
 * names. Cuts are made on decoded characters, so they never split a UTF-8 sequence, while byte
 * budgets are enforced separately. Lookups in a TakenNames set go through name_key, so callers
 * must store keys there, not raw names. Shortened names and short folder labels are for display
 * only.
 */
#include "organizer/names.h"

#include "common/utf8.h"
#include "organizer/internal/name_rules.h"
#include "common/unicode.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace brivo::organizer {

namespace {

void keep_chars(std::u32string& text, std::size_t limit) {
    if (text.size() > limit) {
        text.resize(limit);
    }
}

// Keeps the first `limit` characters within the byte budget, then drops the dots
// and blanks the cut may have exposed.
void cut_name(std::u32string& text, std::size_t limit) {
    // Trimming comes last because either cut can leave a dot or blank at the end.
    keep_chars(text, limit);
    organizer::cut_to_bytes(text, CLEAN_NAME_MAX_BYTES);
    organizer::trim_end_dots_and_spaces(text);
}

// Every run of white space becomes one blank; none is left at either end.
std::u32string collapse_white_space(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    bool gap = false;
    for (char32_t c : text) {
        if (utf8::is_white_space(c)) {
            // A blank is written only when another character follows, and a gap counts only after
            // some output, so " a  b " becomes "a b" without a separate trim.
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out.push_back(U' ');
            gap = false;
        }
        out.push_back(c);
    }
    return out;
}

bool has_reserved_stem(const std::u32string& name) {
    // The stem ends at the first dot, not the last, and loses trailing blanks, so "con.tar.gz" and
    // "CON .txt" both count as reserved.
    const auto dot = name.find(U'.');
    std::u32string_view stem(name.data(), dot == std::u32string::npos ? name.size() : dot);
    while (!stem.empty() && utf8::is_white_space(stem.back())) {
        stem.remove_suffix(1);
    }
    return is_reserved_device_name(utf8::encode(stem));
}

}  // namespace

bool is_forbidden_name_char(char32_t c) {
    switch (c) {
        case U'<': case U'>': case U':': case U'"': case U'/':
        case U'\\': case U'|': case U'?': case U'*': case U'\uFEFF':
            return true;
        default:
            break;
    }
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_reserved_device_name(std::string_view stem) {
    static constexpr std::array<std::u32string_view, 6> names = {U"CON", U"PRN", U"AUX",
                                                                 U"NUL", U"CONIN$", U"CONOUT$"};
    // Decoded so that lengths count characters: "¹" is two bytes in UTF-8 but must count as one in
    // "COM¹".
    const std::u32string upper = utf8::decode(unicode::upper_full(stem));
    if (std::find(names.begin(), names.end(), upper) != names.end()) {
        return true;
    }
    // Exactly one digit may follow the port name: "com1" is reserved, "COM10" and plain "COM" are
    // not.
    if (upper.size() != 4) {
        return false;
    }
    const std::u32string_view head(upper.data(), 3);
    const char32_t last = upper[3];
    const bool port_digit = (last >= U'0' && last <= U'9') || last == U'\u00B9' || last == U'\u00B2' ||
                            last == U'\u00B3';
    return port_digit && (head == U"COM" || head == U"LPT");
}

std::string nfc_string(std::string_view text) { return unicode::nfc(text); }

// Makes "Fattura.PDF" equal to "fattura.pdf", and a precomposed "è" equal to its two-character
// form.
std::string name_key(std::string_view name) { return unicode::lower_full(unicode::nfc(name)); }

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
    std::u32string chars = utf8::decode(unicode::nfc(text));
    // Replaced by blanks rather than deleted, so neighbouring words stay apart; the collapse that
    // follows turns "a:/b" into "a b".
    std::replace_if(chars.begin(), chars.end(), is_forbidden_name_char, U' ');
    chars = collapse_white_space(chars);
    // Strips any leading mix of dots and blanks, so the result is never a hidden name; text made
    // only of these becomes empty.
    const auto first_kept = chars.find_first_not_of(U". ");
    chars.erase(0, first_kept == std::u32string::npos ? chars.size() : first_kept);
    organizer::trim_end_dots_and_spaces(chars);
    cut_name(chars, limit);
    // Checked after the cut, since cutting can create a reserved stem: with limit 3, "CONTO"
    // becomes "CON", then "_CON", and the second cut gives "_CO".
    if (!chars.empty() && has_reserved_stem(chars)) {
        chars.insert(chars.begin(), U'_');
        cut_name(chars, limit);
    }
    return utf8::encode(chars);
}

std::string sanitize_file_name_or_default(std::string_view text, std::size_t limit) {
    std::string name = sanitize_file_name(text, limit);
    return name.empty() ? organizer::default_stem() : name;
}

NameParts split_extension(std::string_view name) {
    // The last dot decides: "a.tar.gz" splits into "a.tar" and "gz", while ".bashrc" and "nome."
    // have no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {std::string(name), std::nullopt};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string clean_extension(std::string_view text) {
    std::u32string chars = utf8::decode(unicode::nfc(text));
    std::erase_if(chars, [](char32_t c) { return !unicode::is_letter_or_digit(c); });
    std::u32string lower = utf8::decode(unicode::lower_full(utf8::encode(chars)));
    // The limit is applied after lower-casing because that can add characters: "İ" becomes two
    // code points.
    keep_chars(lower, EXTENSION_LIMIT);
    return utf8::encode(lower);
}

std::string unique_name(std::string_view name, const TakenNames& taken) {
    if (!taken.contains(name_key(name))) {
        return std::string(name);
    }
    NameParts parts = split_extension(name);
    // Every candidate is compared by key, so "Report.pdf" beside an existing "report.pdf" becomes
    // "Report_2.pdf".
    for (unsigned long n = 2;; ++n) {
        const std::string suffix = fmt::format("_{}", n);
        std::size_t tail = suffix.size() + (parts.extension ? 1 + parts.extension->size() : 0);
        if (parts.extension && tail > UNIQUE_NAME_MAX_BYTES) {
            // An extension too long to keep: the whole name is the stem.
            parts = {std::string(name), std::nullopt};
            tail = suffix.size();
        }
        std::string stem = parts.stem;
        // For "_2" and ".pdf" the tail is 2 + 4 = 6 bytes, leaving 244 - 6 = 238 for the stem. The
        // tail is recomputed for each number, so the stem gives way when the suffix gains a digit.
        if (stem.size() + tail > UNIQUE_NAME_MAX_BYTES) {
            std::u32string chars = utf8::decode(stem);
            organizer::cut_to_bytes(chars, UNIQUE_NAME_MAX_BYTES - tail);
            stem = utf8::encode(chars);
        }
        std::string candidate = stem + suffix;
        if (parts.extension) {
            candidate += '.';
            candidate += *parts.extension;
        }
        if (!taken.contains(name_key(candidate))) {
            return candidate;
        }
    }
}

namespace {

// The characters after the last "." of the name's last path component, plus 5
// and at most 12; 4 when that component has no such dot.
std::size_t display_tail_length(std::u32string_view name) {
    // Walks back over trailing slashes and "." components to the last real one, so "a/b.pdf/" is
    // judged by "b.pdf"; a final ".." counts as having no name.
    std::u32string_view last;
    std::size_t end = name.size();
    while (end > 0) {
        const auto slash = name.rfind(U'/', end - 1);
        const std::size_t begin = slash == std::u32string_view::npos ? 0 : slash + 1;
        const std::u32string_view component = name.substr(begin, end - begin);
        if (!component.empty() && component != U".") {
            last = component == U".." ? std::u32string_view() : component;
            break;
        }
        if (slash == std::u32string_view::npos) {
            break;
        }
        end = slash;
    }
    const auto dot = last.rfind(U'.');
    if (dot == std::u32string_view::npos || dot == 0) {
        return 4;
    }
    return std::min<std::size_t>(last.size() - dot - 1 + 5, 12);
}

}  // namespace

std::string shorten_file_name(std::string_view name, std::size_t limit) {
    const std::u32string chars = utf8::decode(name);
    if (chars.size() <= limit) {
        return std::string(name);
    }
    // Half the limit caps the tail so that the start stays visible. With limit 20,
    // "relazione_annuale_2024.pdf" gets a tail of 3 + 5 = 8 and a head of 20 - 8 - 1 = 11, giving
    // "relazione_a…2024.pdf".
    const std::size_t tail = std::min(display_tail_length(chars), limit / 2);
    std::u32string head;
    // A head needs room for at least one character besides the ellipsis; otherwise only the
    // ellipsis and tail are shown.
    if (limit >= tail + 2) {
        head = chars.substr(0, limit - tail - 1);
        while (!head.empty() && utf8::is_white_space(head.back())) {
            head.pop_back();
        }
    }
    return utf8::encode(head) + "\u2026" + utf8::encode(std::u32string_view(chars).substr(chars.size() - tail));
}

}  // namespace brivo::organizer

namespace brivo::organizer {

namespace {

// A path's last component as text, or the whole path when it has none ("/").
std::string component_text(const std::filesystem::path& path) {
    const std::string name = utf8::lossy(path.filename().native());
    return name.empty() ? utf8::lossy(path.native()) : name;
}

}  // namespace

std::string short_folder_display(const std::filesystem::path& folder) {
    // "/a/b/" names b: a trailing separator leaves an empty last component.
    std::filesystem::path path = folder;
    if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    const std::string name = component_text(path);
    // A single relative component and the root have no parent to put in front.
    if (!path.has_parent_path() || path.parent_path() == path || name.empty()) return name;
    const bool digits = std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return name;
    const std::string parent = component_text(path.parent_path());
    if (parent.empty()) return name;
    return parent + "/" + name;
}

}  // namespace brivo::organizer
