// Text extraction: the one reader of document contents. Four formats, chosen
// by the extension alone: plain text (txt), Markdown (md, read as plain text),
// PDF (pdf, through the PDF engine library) and DOCX (docx).
//
// Every call is blocking and keeps nothing between calls (apart from the PDF
// engine binding, pdf_engine.h): callers run it on the blocking pool. Nothing
// here writes a file or a log line.
#pragma once

#include "common/error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::extract {

struct ExtractedText {
    std::string text;          // UTF-8, at most max_chars Unicode scalar values
    std::uint32_t pages = 0;   // 1 for txt, md and docx; PDF pages read
};

// Why a document was not read. `text` is the extension for Unsupported (empty
// when there is none) and the log message for Damaged, Pdfium and
// PdfUnavailableNow; `io` is set for Io only. Pdfium: the PDF engine is
// missing or broken (an install problem). PdfUnavailableNow: its reader could
// not be started just then (no process or memory to spare, a start slower than
// its limit): worth another try. Stopped: the caller gave the read up.
struct ExtractError {
    enum class Kind { Unsupported, PasswordProtected, Damaged, Io, Pdfium, PdfUnavailableNow, Stopped };
    Kind kind = Kind::Io;
    std::string text;
    IoError io;

    static ExtractError unsupported(std::string extension) {
        return {Kind::Unsupported, std::move(extension), {}};
    }
    static ExtractError password_protected() { return {Kind::PasswordProtected, {}, {}}; }
    static ExtractError damaged(std::string message) { return {Kind::Damaged, std::move(message), {}}; }
    static ExtractError io_error(IoError error) { return {Kind::Io, {}, std::move(error)}; }
    static ExtractError pdfium(std::string message) { return {Kind::Pdfium, std::move(message), {}}; }
    static ExtractError pdf_unavailable_now(std::string message) {
        return {Kind::PdfUnavailableNow, std::move(message), {}};
    }
    static ExtractError stopped() { return {Kind::Stopped, {}, {}}; }
};

// Asked now and then while a document is read, from the reading thread: true
// gives the read up (Stopped). A DOCX is asked before each 8 KiB of its main
// part, a PDF before each page.
using ReadStop = std::function<bool()>;

// The messages Damaged carries.
inline constexpr std::string_view kPdfUnreadable = "il PDF non è leggibile";
inline constexpr std::string_view kDocxUnreadable = "il DOCX è protetto o danneggiato";
// No text before the end of the markup read: what text there is lies past it.
inline constexpr std::string_view kDocxTooLarge = "il DOCX è troppo grande da leggere";
// A text or Markdown file that holds NUL characters once decoded.
inline constexpr std::string_view kTextBinary = "il file di testo contiene dati binari";

// The log text (Italian): "formato non supportato: jpg", "errore pdfium: ..."
// (for both kinds of engine failure), "lettura interrotta".
std::string display_extract_error(const ExtractError& error);

// Reads the document at `path`. `max_pages` only matters for PDFs;
// `engine_folder` is the folder holding the PDF engine library (the
// resources folder), only used for PDFs. `stop`, when given, lets a caller that
// no longer waits end the read early.
std::expected<ExtractedText, ExtractError> extract_text(const std::filesystem::path& path,
                                                        std::size_t max_chars,
                                                        std::uint32_t max_pages,
                                                        const std::filesystem::path& engine_folder,
                                                        const ReadStop& stop = {});

// The extension rule shared by extract_text and is_supported_document: the
// part of the last name after its last dot, ASCII letters lowered; nothing
// for hidden names without another dot, for "..", or invalid UTF-8.
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
bool is_supported_document(const std::filesystem::path& path);
// "Formato .heic non supportato" / "Unsupported format: .heic", or the
// sentence without extension, in the language in force on this thread.
std::string unsupported_format_text(const std::filesystem::path& path);

// `text` cut to at most `n` Unicode scalar values, never inside a character.
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace brivo::extract
