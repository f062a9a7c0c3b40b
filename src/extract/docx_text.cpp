// DOCX: the ZIP package's main part, read through a 32 MiB limit and walked by
// docx_xml_text. The main part is the one the package relationships name when
// it is in the package (Word for the web's "word/document2.xml"), else
// "word/document.xml". Every failure past opening the file is the same Damaged
// error: the user can do nothing different about any of them. A main part cut
// by the limit before any text is refused as too large rather than read as a
// document without text: its text lies past the limit.
//
// A content control flagged as showing its placeholder may need two more
// parts: the styles, for the id a localised Word gives the placeholder text
// style, and the glossary, for the text of the docPart it names. Each is read
// only when such a control first asks, once, through the same limit as the
// main part; a part that is missing or unreadable answers nothing.
#include "extract/internal/readers.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brivo::extract::internal {

namespace {

constexpr const char* kMainPart = "word/document.xml";
constexpr const char* kRelationships = "_rels/.rels";
constexpr const char* kStyles = "word/styles.xml";
constexpr const char* kGlossary = "word/glossary/document.xml";
// Bytes past this are never read: the entry counts as ending there.
constexpr std::size_t kEntryLimit = 33554432;
// Package relationships are a few hundred bytes; what lies past this is not read.
constexpr std::size_t kRelationshipsLimit = 65536;

ExtractError unreadable() { return ExtractError::damaged(std::string(kDocxUnreadable)); }

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Whether the entry is stored or deflated, without encryption: the only ones read.
bool plainly_readable(const zip_stat_t& stat) {
    const bool plain_method = (stat.valid & ZIP_STAT_COMP_METHOD) &&
                              (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
    const bool encrypted = !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) ||
                           stat.encryption_method != ZIP_EM_NONE;
    return plain_method && !encrypted;
}

// The index of the main part: the one the relationships name when the package
// holds it, else the usual name; -1 when neither is there.
zip_int64_t main_part_index(zip_t* archive) {
    const zip_int64_t relationships = zip_name_locate(archive, kRelationships, 0);
    zip_stat_t stat;
    if (relationships >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(relationships), 0, &stat) == 0 &&
        plainly_readable(stat)) {
        std::unique_ptr<zip_file_t, EntryCloser> entry(
            zip_fopen_index(archive, static_cast<zip_uint64_t>(relationships), 0));
        std::string xml(kRelationshipsLimit, '\0');
        const zip_int64_t got = entry ? zip_fread(entry.get(), xml.data(), xml.size()) : -1;
        if (got > 0) {
            xml.resize(static_cast<std::size_t>(got));
            for (const std::string& named : office_document_entries(xml)) {
                const zip_int64_t index = zip_name_locate(archive, named.c_str(), 0);
                if (index >= 0) return index;
            }
        }
    }
    return zip_name_locate(archive, kMainPart, 0);
}

// An entry opened for reading, when the package holds it stored or deflated.
std::unique_ptr<zip_file_t, EntryCloser> open_entry(zip_t* archive, const char* name) {
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !plainly_readable(stat)) {
        return nullptr;
    }
    return std::unique_ptr<zip_file_t, EntryCloser>(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
}

// The style ids of the placeholder text style that the styles part names.
std::vector<std::string> read_placeholder_styles(zip_t* archive) {
    auto entry = open_entry(archive, kStyles);
    if (!entry) return {};
    std::string xml;
    char buffer[8192];
    while (xml.size() < kEntryLimit) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, std::min(sizeof buffer, kEntryLimit - xml.size()));
        if (got < 0) return {};
        if (got == 0) break;
        xml.append(buffer, static_cast<std::size_t>(got));
    }
    return placeholder_style_ids(xml);
}

// The glossary's docPart texts by name; none when it is missing or unreadable.
std::unordered_map<std::string, std::string> read_glossary(zip_t* archive, const ReadStop& stop) {
    auto entry = open_entry(archive, kGlossary);
    if (!entry) return {};
    std::size_t remaining = kEntryLimit;
    XmlSource source = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        const zip_int64_t got = zip_fread(entry.get(), buffer, std::min(size, remaining));
        if (got < 0) return -1;
        remaining -= static_cast<std::size_t>(got);
        return static_cast<std::ptrdiff_t>(got);
    };
    auto texts = docx_glossary_texts(source, stop);
    return texts ? std::move(*texts) : std::unordered_map<std::string, std::string>();
}

}  // namespace

std::expected<ExtractedText, ExtractError> docx_text(const std::filesystem::path& path,
                                                     std::size_t max_chars, const ReadStop& stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ExtractError::io_error(IoError::from_errno(errno)));
    }
    int zip_error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &zip_error));
    if (!archive) {
        ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
        return std::unexpected(unreadable());
    }
    const zip_int64_t index = main_part_index(archive.get());
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return std::unexpected(unreadable());
    }
    if (!plainly_readable(stat)) {
        return std::unexpected(unreadable());
    }
    std::unique_ptr<zip_file_t, EntryCloser> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!entry) {
        return std::unexpected(unreadable());
    }
    std::size_t remaining = kEntryLimit;
    bool cut = false;  // the walk wanted bytes past the limit, and there were some
    XmlSource source = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        const std::size_t want = std::min(size, remaining);
        if (want == 0) {
            char more;
            cut = cut || (size > 0 && zip_fread(entry.get(), &more, 1) == 1);
            return 0;
        }
        const zip_int64_t got = zip_fread(entry.get(), buffer, want);
        if (got < 0) {
            return -1;
        }
        remaining -= static_cast<std::size_t>(got);
        return static_cast<std::ptrdiff_t>(got);
    };
    std::optional<std::vector<std::string>> placeholder_styles;
    std::optional<std::unordered_map<std::string, std::string>> glossary;
    PlaceholderLookup placeholders{
        [&](std::string_view style) {
            if (!placeholder_styles) placeholder_styles = read_placeholder_styles(archive.get());
            return std::find(placeholder_styles->begin(), placeholder_styles->end(), style) !=
                   placeholder_styles->end();
        },
        [&](std::string_view doc_part) -> std::optional<std::string_view> {
            if (!glossary) glossary = read_glossary(archive.get(), stop);
            const auto found = glossary->find(std::string(doc_part));
            if (found == glossary->end()) return std::nullopt;
            return std::string_view(found->second);
        }};
    auto text = docx_xml_text(source, max_chars, stop, placeholders);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (cut && text->find_first_not_of(" \t\n\r") == std::string::npos) {
        return std::unexpected(ExtractError::damaged(std::string(kDocxTooLarge)));
    }
    return ExtractedText{std::move(*text), 1};
}

}  // namespace brivo::extract::internal
