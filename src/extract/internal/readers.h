// The per-format readers behind extract_text; each returns the text before the
// final cut to max_chars.
#pragma once

#include "extract/extract.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brivo::extract::internal {

// Plain text and Markdown read at most this many bytes from the start.
inline constexpr std::size_t kPlainTextCap = 262144;

std::expected<ExtractedText, ExtractError> plain_text(const std::filesystem::path& path);
std::expected<ExtractedText, ExtractError> pdf_text(const std::filesystem::path& path,
                                                    std::size_t max_chars, std::uint32_t max_pages,
                                                    const std::filesystem::path& engine_folder,
                                                    const ReadStop& stop = {});
std::expected<ExtractedText, ExtractError> docx_text(const std::filesystem::path& path,
                                                     std::size_t max_chars, const ReadStop& stop = {});

// The first bytes of a text file as UTF-8, or nothing when they are binary:
// byte-order marks for UTF-8, UTF-32 and UTF-16, else, for bytes holding NULs,
// UTF-32 or UTF-16 told by the shape of their units, else each valid UTF-8
// sequence as UTF-8 and each other byte as windows-1252, or windows-1252
// throughout (WHATWG rules). NULs that pad the end are dropped and each run
// of the others ends a line; bytes mostly NUL or control codes are binary.
std::optional<std::string> decode_text_bytes(std::string_view bytes);

// CR LF and lone CR become LF.
std::string normalise_line_ends(std::string_view text);
// CR LF becomes LF; a lone CR stays (page texts).
std::string crlf_to_lf(std::string_view text);
// Unicode scalar values in valid UTF-8.
std::size_t count_chars(std::string_view text);

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, -1 on error.
using XmlSource = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// What the walk asks about a content control flagged as showing its
// placeholder, from the package's other parts; asked only when such a control
// comes, so a document without one reads nothing more. Either may be empty.
struct PlaceholderLookup {
    // Whether a run style is the placeholder text style: Word's English
    // "PlaceholderText" always is; a localised Word names it in its language.
    std::function<bool(std::string_view style)> is_placeholder_style;
    // The text of the glossary's docPart of that name, when there is one; the
    // view stays valid while the lookup does. A view, not a copy: a docPart may
    // be megabytes and every flagged control asks.
    std::function<std::optional<std::string_view>(std::string_view doc_part)> doc_part_text;
};
// The text of a WordprocessingML main part as it shows: the runs' text, LF
// after each paragraph, breaks, tabs and hyphens, one branch of each
// mc:AlternateContent; text that is hidden, deleted, moved away or a
// placeholder is left out. Stops once past 4 x max_chars bytes of text read (a
// ruby's reading, set aside until the ruby ends, counts too), holding at most
// one character more. Fails with Damaged on malformed XML, with Stopped when
// `stop` says so before a read of `source`.
std::expected<std::string, ExtractError> docx_xml_text(const XmlSource& source, std::size_t max_chars,
                                                       const ReadStop& stop = {},
                                                       const PlaceholderLookup& placeholders = {});

// The text of each docPart of a glossary part (word/glossary/document.xml) by
// its name, read as the main part is; a later docPart of the same name wins.
std::expected<std::unordered_map<std::string, std::string>, ExtractError> docx_glossary_texts(
    const XmlSource& source, const ReadStop& stop = {});

// The style ids that styles.xml gives the built-in style named "Placeholder
// Text". A lenient scan: what is not well-formed names nothing.
std::vector<std::string> placeholder_style_ids(std::string_view styles);

// The ZIP entry names, to be looked up in order, of the main part that a
// package's relationships (`_rels/.rels`) name: the target of the first
// well-formed officeDocument relationship whose target, percent-decoded,
// resolves from the package root to a part name; then, when it differs, the
// target resolved as written, escapes and all. None when no relationship does:
// a target that is an address, lies outside the package or holds a malformed
// escape names nothing, nor does a relationship inside a comment, a CDATA
// section or a processing instruction.
std::vector<std::string> office_document_entries(std::string_view relationships);

}  // namespace brivo::extract::internal
