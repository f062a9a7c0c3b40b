// The styles part of a DOCX (word/styles.xml), read only for one thing: the id
// of the placeholder text style. Word names its built-in styles in English
// (w:name "Placeholder Text") but gives them ids in its own language
// ("Testosegnaposto" in Italian), and runs name a style by its id.
//
// A lenient scan rather than an XML walk, as for the package relationships: a
// style that is not well-formed simply names nothing.
#include "extract/internal/readers.h"

namespace brivo::extract::internal {

namespace {

constexpr std::string_view kPlaceholderName = "Placeholder Text";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The local name of the tag starting at `at` (just past "<"), and where it ends.
std::pair<std::string_view, std::size_t> tag_name(std::string_view xml, std::size_t at) {
    std::size_t end = at;
    while (end < xml.size() && !is_blank(xml[end]) && xml[end] != '>' && xml[end] != '/') ++end;
    std::string_view name = xml.substr(at, end - at);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return {name, end};
}

// The value of the attribute of that local name in the tag's text; none when absent.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view local) {
    std::size_t at = 0;
    while (at < tag.size()) {
        while (at < tag.size() && is_blank(tag[at])) ++at;
        const std::size_t name_start = at;
        while (at < tag.size() && tag[at] != '=' && !is_blank(tag[at])) ++at;
        std::string_view name = tag.substr(name_start, at - name_start);
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        while (at < tag.size() && is_blank(tag[at])) ++at;
        if (at >= tag.size() || tag[at] != '=') return std::nullopt;
        ++at;
        while (at < tag.size() && is_blank(tag[at])) ++at;
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return std::nullopt;
        const std::size_t end = tag.find(tag[at], at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        if (name == local) return tag.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    return std::nullopt;
}

// The text of the tag whose name ends at `at`, up to its ">"; none when cut short.
std::optional<std::string_view> tag_text(std::string_view xml, std::size_t at) {
    const std::size_t end = xml.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = xml.substr(at, end - at);
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<std::string> placeholder_style_ids(std::string_view styles) {
    std::vector<std::string> ids;
    std::optional<std::string_view> style_id;  // of the w:style open
    std::size_t at = 0;
    while ((at = styles.find('<', at)) != std::string_view::npos) {
        ++at;
        if (at < styles.size() && styles[at] == '/') {
            if (tag_name(styles, at + 1).first == "style") style_id.reset();
            continue;
        }
        const auto [name, end] = tag_name(styles, at);
        if (name != "style" && (name != "name" || !style_id)) continue;
        const auto text = tag_text(styles, end);
        if (!text) break;
        if (name == "style") {
            style_id = attribute(*text, "styleId");
        } else if (attribute(*text, "val") == kPlaceholderName) {
            ids.emplace_back(*style_id);
            style_id.reset();
        }
    }
    return ids;
}

}  // namespace brivo::extract::internal
