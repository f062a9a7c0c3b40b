// The package relationships of a DOCX (`_rels/.rels`), read only for the one
// thing the reader needs: which part is the main document. Word writes
// "word/document.xml"; Word for the web, OneDrive, SharePoint and Teams write
// "word/document2.xml". The target comes from the file, so it is resolved here
// against the package root and refused when it is an address or climbs out of
// the package; whether the part exists is the caller's question.
//
// A lenient scan rather than an XML walk: a relationship that is not
// well-formed is passed over, and when none is left to name the main part the
// reader falls back to the usual name. Comments, CDATA sections and processing
// instructions are not markup: a relationship written inside one is no
// relationship.
//
// A target is a URI, so its escapes name the part's characters ("%20" a
// space); but .NET's packaging names the ZIP entry by the target as written,
// escapes and all. The part is looked up by the decoded name, then as written.
#include "extract/internal/readers.h"

#include "extract/internal/lenient_tags.h"

#include "common/utf8.h"

#include <cstdint>
#include <vector>

namespace brivo::extract::internal {

namespace {

constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// An attribute value with its references replaced; none for a reference that
// is not one of XML's own or a valid character.
std::optional<std::string> unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const std::size_t end = value.find(';', i);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view name = value.substr(i + 1, end - i - 1);
        i = end;
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8) return std::nullopt;
            std::uint32_t cp = 0;
            for (char c : digits) {
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                if (digit < 0) return std::nullopt;
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
            utf8::append(out, cp);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A URI's escapes replaced by the bytes they stand for ("%20" is a space,
// "%C3%A8" is è); none for a "%" without two hex digits after it.
std::optional<std::string> percent_decoded(std::string_view uri) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            out += uri[i];
            continue;
        }
        if (i + 2 >= uri.size()) return std::nullopt;
        const int high = hex(uri[i + 1]);
        const int low = hex(uri[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The part a decoded target names, from the package root: "/word/document2.xml",
// "word/document2.xml" and "./word/x/../document2.xml" are all
// "word/document2.xml". None for an address, a query or fragment, a backslash
// or control character, or a ".." above the root.
std::optional<std::string> resolved(std::string_view target) {
    for (char c : target) {
        if (c == ':' || c == '\\' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        }
    }
    std::vector<std::string_view> segments;
    std::size_t at = 0;
    while (at <= target.size()) {
        const std::size_t slash = std::min(target.find('/', at), target.size());
        const std::string_view segment = target.substr(at, slash - at);
        at = slash + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty()) return std::nullopt;
    std::string entry;
    for (std::string_view segment : segments) {
        if (!entry.empty()) entry += '/';
        entry += segment;
    }
    return entry;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    std::string mode;
};

// The attributes of the start tag whose name ends at `at`; none when the tag is
// cut short or not well-formed.
std::optional<Relationship> attributes(std::string_view xml, std::size_t at) {
    Relationship found;
    TagAttribute attribute;
    while (true) {
        const AttributeScan scan = next_attribute(xml, at, attribute);
        if (scan == AttributeScan::TagEnd) return found;
        if (scan == AttributeScan::Malformed) return std::nullopt;
        auto value = unescaped(attribute.value);
        if (!value) return std::nullopt;
        if (attribute.name == "Id") found.id = std::move(*value);
        else if (attribute.name == "Type") found.type = std::move(*value);
        else if (attribute.name == "Target") found.target = std::move(*value);
        else if (attribute.name == "TargetMode") found.mode = std::move(*value);
    }
}

// Where the scan goes on when `at` (just past "<") begins a comment, a CDATA
// section or a processing instruction: past its end, or the end of the text
// when it has none. None for a tag.
std::optional<std::size_t> past_non_markup(std::string_view xml, std::size_t at) {
    static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
        {"!--", "-->"}, {"![CDATA[", "]]>"}, {"?", "?>"}};
    for (const auto& [open, close] : kKinds) {
        if (!xml.substr(at).starts_with(open)) continue;
        const std::size_t end = xml.find(close, at + open.size());
        return end == std::string_view::npos ? xml.size() : end + close.size();
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> office_document_entries(std::string_view relationships) {
    std::size_t at = 0;
    while ((at = relationships.find('<', at)) != std::string_view::npos) {
        ++at;
        if (const auto past = past_non_markup(relationships, at)) {
            at = *past;
            continue;
        }
        const auto [name, end] = tag_name(relationships, at);
        if (name != "Relationship") continue;
        auto relationship = attributes(relationships, end);
        if (!relationship || relationship->id.empty()) continue;
        if (relationship->type != kOfficeDocument && relationship->type != kStrictOfficeDocument) continue;
        if (relationship->mode == "External") continue;
        // Decoded before it is resolved, so that what the escapes spell meets
        // the same checks as what is written out.
        auto target = percent_decoded(relationship->target);
        if (!target) continue;
        auto entry = resolved(*target);
        if (!entry) continue;
        std::vector<std::string> entries = {std::move(*entry)};
        if (auto as_written = resolved(relationship->target); as_written && *as_written != entries.front()) {
            entries.push_back(std::move(*as_written));
        }
        return entries;
    }
    return {};
}

}  // namespace brivo::extract::internal
