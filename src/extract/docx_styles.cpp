// The styles part of a DOCX (word/styles.xml), read only for one thing: the id
// of the placeholder text style. Word names its built-in styles in English
// (w:name "Placeholder Text") but gives them ids in its own language
// ("Testosegnaposto" in Italian), and runs name a style by its id.
//
// A lenient scan rather than an XML walk, as for the package relationships: a
// style that is not well-formed simply names nothing.
#include "extract/internal/readers.h"

#include "extract/internal/lenient_tags.h"

namespace brivo::extract::internal {

namespace {

constexpr std::string_view kPlaceholderName = "Placeholder Text";

// The value of the attribute of that local name in the tag whose name ends at
// `at`; none when absent or the tag is not well-formed.
std::optional<std::string_view> attribute(std::string_view xml, std::size_t at, std::string_view local) {
    TagAttribute attribute;
    while (next_attribute(xml, at, attribute) == AttributeScan::Read) {
        std::string_view name = attribute.name;
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name == local) return attribute.value;
    }
    return std::nullopt;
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
        if (name == "style") {
            style_id = attribute(styles, end, "styleId");
        } else if (attribute(styles, end, "val") == kPlaceholderName) {
            ids.emplace_back(*style_id);
            style_id.reset();
        }
    }
    return ids;
}

}  // namespace brivo::extract::internal
