// extract_text: the extension test, the file test, the dispatch to a reader
// and the final cut; the extension rules and the error texts.
#include "extract/extract.h"

#include "common/text.h"
#include "common/utf8.h"
#include "extract/internal/readers.h"

#include <sys/stat.h>
#include <fmt/core.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>

namespace brivo::extract {

namespace {

// The last component of a path as written, or nothing for a root or "..".
// Trailing separators and "." components do not count, as in the path
// grammar the rules were written for.
std::optional<std::string> last_name(const std::filesystem::path& path) {
    std::string s = path.string();
    // Each turn takes off one trailing separator or "/." until neither is left: "docs/a.pdf/./"
    // becomes "docs/a.pdf/.", then "docs/a.pdf". The size tests keep the root from being emptied,
    // so "/" and "/." stay whole and are turned down below.
    while (true) {
        if (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        } else if (s.size() > 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
        } else {
            break;
        }
    }
    const std::size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    // An empty name means the path was empty or only the root; ".." names a folder, so its dots
    // must not count as an extension.
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

// What follows the last dot that is not the name's first character.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    auto name = last_name(path);
    if (!name) {
        return std::nullopt;
    }
    const std::size_t dot = name->rfind('.');
    // ".profile" has no extension, while ".a.pdf" gives "pdf". A name ending in a dot, such as
    // "notes.", gives an empty string rather than nothing, so callers must cope with both.
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return name->substr(dot + 1);
}

// Decoding turns malformed bytes into U+FFFD, so encoding again gives different bytes. A U+FFFD
// really present in the text comes back the same and passes.
bool valid_utf8(std::string_view s) {
    icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(s);
    std::string again;
    decoded.toUTF8String(again);
    return again == s;
}

}  // namespace

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
    auto extension = raw_extension(path);
    if (!extension || !valid_utf8(*extension)) {
        return std::nullopt;
    }
    // Only ASCII letters change, whatever the locale; bytes of multi-byte characters never fall in
    // this range.
    for (char& c : *extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

bool is_supported_document(const std::filesystem::path& path) {
    auto extension = lowercase_extension(path);
    // extract_text tests the same four names in its own list, so a new format has to be added in
    // both places.
    return extension && (*extension == "md" || *extension == "docx" || *extension == "pdf" ||
                         *extension == "txt");
}

std::string unsupported_format_text(const std::filesystem::path& path) {
    static constexpr TextPair with_extension{"Formato .{} non supportato", "Unsupported format: .{}"};
    static constexpr TextPair without{"Formato non supportato", "Unsupported format"};
    // The raw extension is used so that one that is not valid UTF-8 can still be shown, with
    // U+FFFD for its bad bytes. The root locale keeps "I" lowering to "i" under any user language.
    auto extension = raw_extension(path);
    std::string lowered;
    if (extension) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(*extension);
        text.toLower(icu::Locale::getRoot());
        text.toUTF8String(lowered);
    }
    // Empty covers both a name without an extension and one ending in a dot.
    return lowered.empty() ? without.str() : fill(with_extension, lowered);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut falls only where a character
        // starts. With "aèb" and n = 1, the second character starts at byte 1 while one has been
        // seen, and "a" is returned.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) {
                return std::string(text.substr(0, i));
            }
            ++seen;
        }
    }
    return std::string(text);
}

std::string display_extract_error(const ExtractError& error) {
    switch (error.kind) {
        case ExtractError::Kind::Unsupported:
            return fmt::format("formato non supportato: {}", error.text);
        case ExtractError::Kind::PasswordProtected:
            return "documento protetto da password";
        case ExtractError::Kind::Damaged:
            return fmt::format("file danneggiato: {}", error.text);
        case ExtractError::Kind::Io:
            return fmt::format("errore di I/O: {}", error.io.text());
        case ExtractError::Kind::Stopped:
            return "lettura interrotta";
        // Both engine failures leave the switch for the shared text below.
        case ExtractError::Kind::Pdfium:
        case ExtractError::Kind::PdfUnavailableNow:
            break;
    }
    return fmt::format("errore pdfium: {}", error.text);
}

std::expected<ExtractedText, ExtractError> extract_text(const std::filesystem::path& path,
                                                        std::size_t max_chars,
                                                        std::uint32_t max_pages,
                                                        const std::filesystem::path& engine_folder,
                                                        const ReadStop& stop) {
    // No extension and an invalid one both become an empty string, refused below with an empty
    // error text. This comes before the file is looked at, so a missing "a.jpg" is reported as
    // unsupported, not as an I/O error.
    const std::string extension = lowercase_extension(path).value_or("");
    if (extension != "md" && extension != "txt" && extension != "pdf" && extension != "docx") {
        return std::unexpected(ExtractError::unsupported(extension));
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(ExtractError::io_error(IoError::from_errno(errno)));
    }
    // stat follows symbolic links, so a link to a regular file passes. Folders and pipes stop
    // here, before a reader could block opening one.
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(ExtractError::io_error(IoError::other("non è un file")));
    }
    std::expected<ExtractedText, ExtractError> read;
    if (extension == "pdf") {
        read = extract::internal::pdf_text(path, max_chars, max_pages, engine_folder, stop);
    } else if (extension == "docx") {
        read = extract::internal::docx_text(path, max_chars, stop);
    } else {
        // This reader takes neither the character limit nor the stop test; its text is shortened
        // only by the cut at the end.
        read = extract::internal::plain_text(path);
    }
    if (read) {
        // Text handed on is UTF-8 whatever a reader met: what is not becomes U+FFFD.
        if (!utf8::is_valid(read->text)) {
            read->text = utf8::lossy(read->text);
        }
        // The cut comes after the repair because it counts characters by their lead bytes, and
        // each U+FFFD put in counts as one towards the limit.
        read->text = truncate_chars(read->text, max_chars);
    }
    return read;
}

}  // namespace brivo::extract
