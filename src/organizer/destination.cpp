/*
 * Turns the destination text a user typed into a checked root and component list, and later into a
 * path once a batch's values are known. Parsing trims the text, recognises the root, splits the
 * rest and checks each component with the same expander that later fills in the values. Parsed
 * components still hold their placeholders, so each has to be expanded before it is joined onto a
 * base folder. Failures travel as a kind with a short payload and become a sentence only when
 * displayed.
 */
#include "organizer/destination.h"

#include "common/text.h"
#include "common/utf8.h"
#include "organizer/categories.h"
#include "organizer/folder_language.h"
#include "organizer/names.h"

#include <fmt/core.h>

#include <array>

namespace brivo::organizer {

namespace {

constexpr std::size_t PLACEHOLDER_PAYLOAD_CHARS = 30;
constexpr std::size_t FOLDER_PAYLOAD_CHARS = 40;

// Counts decoded characters, not bytes, so the cut never lands inside a multi-byte character.
std::string first_chars(std::string_view text, std::size_t count) {
    std::u32string chars = utf8::decode(text);
    if (chars.size() > count) {
        chars.resize(count);
    }
    return utf8::encode(chars);
}

// The std::unexpected converts to any std::expected with this error type, so the parser and the
// expander both return it directly.
std::unexpected<DestinationError> refuse(DestinationErrorKind kind, std::string payload = {}) {
    return std::unexpected(DestinationError{kind, std::move(payload)});
}

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The components of what follows the root: split at both separators, trimmed,
// empty and "." pieces dropped.
std::vector<std::string> split_components(std::u32string_view rest) {
    // Each pass takes the text up to the next separator or the end, then starts one past it:
    // "a//b/ . /c" gives a, b and c.
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        const std::u32string_view piece = utf8::trim(rest.substr(start, end - start));
        if (!piece.empty() && piece != U".") {
            components.push_back(utf8::encode(piece));
        }
        start = end + 1;
    }
    return components;
}

bool has_brace(std::string_view component) {
    return component.find_first_of("{}") != std::string_view::npos;
}

// A literal component must be a valid folder name as typed.
bool is_bad_folder_name(std::string_view component) {
    for (char32_t c : utf8::decode(component)) {
        if (is_forbidden_name_char(c)) {
            return true;
        }
    }
    // Only the part before the first dot is looked up, so "nul.backup" is tested as "nul"; without
    // a dot, npos makes substr take the whole component.
    return is_reserved_device_name(component.substr(0, component.find('.')));
}

std::optional<DestinationError> check_component(const std::string& component) {
    if (component == "..") {
        return DestinationError{DestinationErrorKind::DotDot, {}};
    }
    // Expanding without values serves as the placeholder check: the text is discarded and only an
    // error counts. After it, a component that still has braces holds known placeholders only.
    if (auto expanded = expand_destination_template(component, std::nullopt); !expanded) {
        return expanded.error();
    }
    if (!has_brace(component) && is_bad_folder_name(component)) {
        return DestinationError{DestinationErrorKind::BadFolderName, first_chars(component, FOLDER_PAYLOAD_CHARS)};
    }
    return std::nullopt;
}

// The value a known placeholder stands for; none for an unknown one.
std::optional<std::string> placeholder_value(std::string_view placeholder,
                                             const std::optional<TemplateValues>& values) {
    // Two kinds of nothing must stay apart: a known placeholder without values gives an empty
    // string, so validation passes, while an unknown one falls through to nullopt and is refused.
    // Names match exactly, so "{Year}" is unknown.
    const auto value_or_nothing = [&](auto pick) { return values ? pick(*values) : std::string(); };
    if (placeholder == "{cartella}" || placeholder == "{folder}") {
        return value_or_nothing([](const TemplateValues& v) { return v.folder; });
    }
    if (placeholder == "{anno}" || placeholder == "{year}") {
        return value_or_nothing([](const TemplateValues& v) { return v.year; });
    }
    if (placeholder == "{mese}" || placeholder == "{month}") {
        return value_or_nothing([](const TemplateValues& v) { return v.month; });
    }
    if (placeholder == "{categoria}" || placeholder == "{category}") {
        return value_or_nothing([](const TemplateValues& v) {
            return std::string(category_folder_label(v.category, folder_language()));
        });
    }
    return std::nullopt;
}

}  // namespace

std::expected<ParsedDestination, DestinationError> parse_destination(std::string_view text) {
    const std::u32string all = utf8::decode(text);
    const std::u32string_view trimmed = utf8::trim(all);
    if (trimmed.empty()) {
        return refuse(DestinationErrorKind::Empty);
    }
    // The limit applies after trimming and before expansion, so "{year}" counts as six characters
    // although it expands to four.
    if (trimmed.size() > DESTINATION_MAX_CHARS) {
        return refuse(DestinationErrorKind::TooLong);
    }
    ParsedDestination parsed;
    std::u32string_view rest = trimmed;
    // Two separators must be tested before one, or "//server/share" would be taken for an absolute
    // path.
    if (trimmed.size() >= 2 && is_separator(trimmed[0]) && is_separator(trimmed[1])) {
        parsed.root.kind = DestinationRoot::Kind::Network;
        rest = trimmed.substr(2);
    } else if (is_separator(trimmed[0])) {
        parsed.root.kind = DestinationRoot::Kind::Absolute;
        rest = trimmed.substr(1);
    } else if (trimmed.size() >= 2 && trimmed[1] == U':' && is_ascii_letter(trimmed[0])) {
        // "C:" and "C:/x" go on, while "c:docs" is refused with the payload "c:".
        if (trimmed.size() > 2 && !is_separator(trimmed[2])) {
            return refuse(DestinationErrorKind::UnknownPrefix, utf8::encode(trimmed.substr(0, 2)));
        }
        parsed.root.kind = DestinationRoot::Kind::Drive;
        // The cast loses nothing, since is_ascii_letter has already limited the character.
        // Upper-casing makes "d:/x" and "D:/x" parse to equal results.
        const char letter = static_cast<char>(trimmed[0]);
        parsed.root.drive_letter = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
        rest = trimmed.substr(2);
    }
    parsed.components = split_components(rest);
    const bool network = parsed.root.kind == DestinationRoot::Kind::Network;
    // A root alone names no folder: "/" and "C:" end as Empty, while "//" has neither server nor
    // share and reports DriveMissing.
    if (parsed.components.empty()) {
        return network ? refuse(DestinationErrorKind::DriveMissing, utf8::encode(trimmed))
                       : refuse(DestinationErrorKind::Empty);
    }
    for (const std::string& component : parsed.components) {
        if (auto error = check_component(component)) {
            return std::unexpected(std::move(*error));
        }
    }
    // Counted after the component checks, so "//server/.." reports DotDot. "//server" lacks the
    // share; "//server/share" has one but names no folder in it, hence Empty below.
    if (network && parsed.components.size() < 2) {
        return refuse(DestinationErrorKind::DriveMissing, utf8::encode(trimmed));
    }
    if (network && parsed.components.size() == 2) {
        return refuse(DestinationErrorKind::Empty);
    }
    return parsed;
}

// Parsing alone isn't enough: "Documents/{year}" parses, but its root is Relative, so the result
// is false.
bool destination_is_valid(std::string_view text) {
    const auto parsed = parse_destination(text);
    return parsed && parsed->root.kind != DestinationRoot::Kind::Relative;
}

// Fixed widths make the expanded names sort by date as text: month 9 becomes "09", ahead of "10".
TemplateValues template_values(std::string folder, const Date& batch_date, settings::Category category) {
    return TemplateValues{std::move(folder), fmt::format("{:04d}", batch_date.year),
                          fmt::format("{:02d}", batch_date.month), category};
}

std::expected<std::string, DestinationError> expand_destination_template(
    std::string_view component, const std::optional<TemplateValues>& values) {
    std::string out;
    std::size_t at = 0;
    // Literal text and placeholders are copied in turn. For "{year}-{month}" in March 2024, the
    // first pass appends "2024" and moves to 6, the second appends "-" and "03".
    while (at < component.size()) {
        const auto brace = component.find_first_of("{}", at);
        if (brace == std::string_view::npos) {
            out.append(component.substr(at));
            break;
        }
        out.append(component.substr(at, brace - at));
        if (component[brace] == '}') {
            return refuse(DestinationErrorKind::UnknownPlaceholder,
                          first_chars(component.substr(brace), PLACEHOLDER_PAYLOAD_CHARS));
        }
        // The first closing brace ends the placeholder and braces have no escape, so "{{year}}" is
        // read as "{{year}" and refused.
        const auto close = component.find('}', brace);
        if (close == std::string_view::npos) {
            return refuse(DestinationErrorKind::UnknownPlaceholder,
                          first_chars(component.substr(brace), PLACEHOLDER_PAYLOAD_CHARS));
        }
        const std::string_view placeholder = component.substr(brace, close - brace + 1);
        const auto value = placeholder_value(placeholder, values);
        if (!value) {
            return refuse(DestinationErrorKind::UnknownPlaceholder,
                          first_chars(placeholder, PLACEHOLDER_PAYLOAD_CHARS));
        }
        // The value is appended without being scanned again, so braces inside a folder name come
        // out unchanged.
        out.append(*value);
        at = close + 1;
    }
    return out;
}

std::filesystem::path join_components(const std::filesystem::path& base,
                                      const std::vector<std::string>& components) {
    std::string path = base.native();
    for (const std::string& component : components) {
        // An empty base gets no slash, so the result stays relative; base "/" with a and b gives
        // "/a/b".
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += component;
    }
    return std::filesystem::path(std::move(path));
}

std::string display_destination_error(const DestinationError& error) {
    // Rows follow the order of DestinationErrorKind, whose value is the index: Empty is 0,
    // BadFolderName 7. A kind added or moved there needs the same change here.
    static constexpr std::array<TextPair, 8> texts = {{
        {"Il percorso è vuoto.", "The path is empty."},
        {"Il percorso è troppo lungo.", "The path is too long."},
        {"Il percorso non può contenere \"..\".", "The path can't contain \"..\"."},
        {"Segnaposto sconosciuto: {}. Valgono {{cartella}}, {{anno}}, {{mese}}, {{categoria}}.",
         "Unknown placeholder: {}. You can use {{folder}}, {{year}}, {{month}}, {{category}}."},
        {"Su questo computer non esistono percorsi che cominciano con {}.",
         "Paths starting with {} don't exist on this computer."},
        {"L'unità {} non c'è su questo PC.", "Drive {} isn't on this PC."},
        {"Questa destinazione è stata impostata su un altro computer.",
         "This destination was set on another computer."},
        {"La cartella \"{}\" non si può creare: togli i caratteri < > : \" | ? * o cambia il nome.",
         "The folder \"{}\" can't be created: remove the characters < > : \" | ? * or change the name."},
    }};
    return fill(texts[static_cast<std::size_t>(error.kind)], error.payload);
}

}  // namespace brivo::organizer
