/*
 * Renders one PdfError in two ways, a translated sentence for the user and a fixed form for the
 * log, and derives from a path the name shown and the base of an output name. Which field of the
 * error holds the payload depends on its kind, so both switches must agree with the way the error
 * was built. The two naming functions share one rule for the last component but differ when there
 * is none.
 */
#include "pdftools/pdf_error.h"

#include "common/text.h"
#include "common/utf8.h"

#include <fmt/core.h>

namespace brivo::pdftools {
namespace {

constexpr TextPair kProtected{"{}: è protetto da password.", "{}: it's password-protected."};
constexpr TextPair kAttachmentsEncrypted{"{}: i suoi allegati sono cifrati, quindi le sue pagine non si possono copiare.",
                                         "{}: its attachments are encrypted, so its pages can't be copied."};
constexpr TextPair kCorrupt{"{}: non è un PDF leggibile.", "{}: it's not a readable PDF."};
constexpr TextPair kMissing{"{}: file non trovato.", "{}: file not found."};
constexpr TextPair kTooLarge{"{}: è troppo grande da leggere.", "{}: it's too large to read."};
constexpr TextPair kWrite{"Impossibile scrivere il nuovo PDF: {}", "Couldn't write the new PDF: {}"};
constexpr TextPair kEngine{"Errore del motore PDF: riprova, e se si ripete riavvia Brivo.",
                           "PDF engine error: try again, and if it happens again restart Brivo."};
constexpr TextPair kDefaultBase{"documento", "document"};

// Escapes quotes, backslashes, line breaks and tabs, so a file name containing them still reads as
// one delimited value on one log line. Other bytes pass through unchanged.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// The last component, ignoring trailing separators; empty when there is none.
std::string_view last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

}  // namespace

std::string pdf_error_text(const PdfError& error) {
    using enum PdfError::Kind;
    switch (error.kind) {
        case Protected: return fill(kProtected, error.text);
        case AttachmentsEncrypted: return fill(kAttachmentsEncrypted, error.text);
        case Corrupt: return fill(kCorrupt, error.text);
        case Missing: return fill(kMissing, error.text);
        case TooLarge: return fill(kTooLarge, error.text);
        case Pages:
        case Nothing: return error.text;
        // An engine failure wins over the system error's text, and its language is chosen here,
        // when the sentence is built.
        case Write: return fill(kWrite, error.engine_failure ? error.engine_failure->str() : error.io.text());
        // The diagnostic in `text` is left out of the sentence; the log form carries it.
        case Pdfium: return kEngine.str();
    }
    return kEngine.str();
}

std::string pdf_error_log_form(const PdfError& error) {
    using enum PdfError::Kind;
    switch (error.kind) {
        case Protected: return "Protected(" + quoted(error.text) + ")";
        case AttachmentsEncrypted: return "AttachmentsEncrypted(" + quoted(error.text) + ")";
        case Corrupt: return "Corrupt(" + quoted(error.text) + ")";
        case Missing: return "Missing(" + quoted(error.text) + ")";
        case TooLarge: return "TooLarge(" + quoted(error.text) + ")";
        case Pages: return "Pages(" + quoted(error.text) + ")";
        case Nothing: return "Nothing(" + quoted(error.text) + ")";
        // The doubled braces print as single ones. The log takes the code and detail from `io`,
        // even when the user is shown `engine_failure`.
        case Write: return fmt::format("Write(Io {{ code: {}, detail: {} }})", error.io.code, quoted(error.io.detail));
        case Pdfium: return "Pdfium(" + quoted(error.text) + ")";
    }
    return "Pdfium";
}

std::string path_display_name(std::string_view path) {
    const std::string_view name = last_component(path);
    // For "/" or ".." the path itself is shown, so a message about it still names something.
    return utf8::lossy(name.empty() ? path : name);
}

std::string pdf_output_base_name(std::string_view path) {
    std::string_view name = last_component(path);
    const auto dot = name.rfind('.');
    // Cuts at the last dot: "report.v2.pdf" gives "report.v2", while ".pdf" stays whole, as its
    // stem would be empty.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    const std::string text = utf8::lossy(name);
    // Trimming follows the cut, so a space left at the 80th character doesn't end the base. A name
    // of spaces alone becomes empty and takes the default.
    const std::string base(utf8::trim(utf8::first_chars(text, 80)));
    return base.empty() ? kDefaultBase.str() : base;
}

}  // namespace brivo::pdftools
