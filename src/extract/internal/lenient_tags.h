// Reading start tags leniently, without an XML walk: the package relationships
// and the styles part are scanned for a few attributes of a few tags, and a tag
// that is not well-formed simply gives nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace brivo::extract::internal {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The local name of the tag starting at `at` (just past "<"), and where it ends.
inline std::pair<std::string_view, std::size_t> tag_name(std::string_view xml, std::size_t at) {
    std::size_t end = at;
    while (end < xml.size() && !is_blank(xml[end]) && xml[end] != '>' && xml[end] != '/') ++end;
    std::string_view name = xml.substr(at, end - at);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return {name, end};
}

struct TagAttribute {
    std::string_view name;   // as written, prefix and all
    std::string_view value;  // between its quotes, references left as written
};

enum class AttributeScan { Read, TagEnd, Malformed };

// The attribute at `at` (past the tag's name or the attribute before), moving
// `at` past it: TagEnd at the tag's ">" or "/", Malformed when the tag is cut
// short or an attribute is not name="value".
inline AttributeScan next_attribute(std::string_view xml, std::size_t& at, TagAttribute& read) {
    while (at < xml.size() && is_blank(xml[at])) ++at;
    if (at >= xml.size()) return AttributeScan::Malformed;
    if (xml[at] == '>' || xml[at] == '/') return AttributeScan::TagEnd;
    const std::size_t name_start = at;
    while (at < xml.size() && xml[at] != '=' && !is_blank(xml[at]) && xml[at] != '>' && xml[at] != '/') ++at;
    read.name = xml.substr(name_start, at - name_start);
    while (at < xml.size() && is_blank(xml[at])) ++at;
    if (at >= xml.size() || xml[at] != '=') return AttributeScan::Malformed;
    ++at;
    while (at < xml.size() && is_blank(xml[at])) ++at;
    if (at >= xml.size() || (xml[at] != '"' && xml[at] != '\'')) return AttributeScan::Malformed;
    const std::size_t end = xml.find(xml[at], at + 1);
    if (end == std::string_view::npos) return AttributeScan::Malformed;
    read.value = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    return AttributeScan::Read;
}

}  // namespace brivo::extract::internal
