// PDF: the text of the first pages through the engine, pages joined by LF.
#include "extract/internal/readers.h"
#include "extract/pdf_engine.h"

#include <fcntl.h>
#include <unistd.h>
#include <fmt/core.h>

#include <cerrno>

namespace brivo::extract_internal {

namespace {

ExtractError open_error(const PdfEngineError& error) {
    switch (error.code) {
        case kPdfErrFile:
            return ExtractError::io_error(IoError::other(error.message));
        case kPdfErrFormat:
            return ExtractError::damaged(std::string(kPdfUnreadable));
        case kPdfErrPassword:
            return ExtractError::password_protected();
        default:
            return ExtractError::pdfium(
                fmt::format("apertura del PDF non riuscita (codice {}): {}", error.code, error.message));
    }
}

}  // namespace

std::expected<ExtractedText, ExtractError> pdf_text(const std::filesystem::path& path,
                                                    std::size_t max_chars, std::uint32_t max_pages,
                                                    const std::filesystem::path& engine_folder) {
    auto engine = bind_pdfium(engine_folder);
    if (!engine) {
        return std::unexpected(engine.error());
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ExtractError::io_error(IoError::from_errno(errno)));
    }
    auto doc = (*engine)->open(fd);
    ::close(fd);
    if (!doc) {
        return std::unexpected(open_error(doc.error()));
    }
    ExtractedText result;
    for (std::uint32_t i = 0; i < max_pages; ++i) {
        auto text = (*engine)->page_text(*doc, static_cast<int>(i));
        if (!text) {
            if (text.error().code == kPdfErrPage) {
                break;  // past the last page, or a page that will not load
            }
            return std::unexpected(ExtractError::pdfium(
                fmt::format("testo della pagina {} non leggibile: {}", i + 1, text.error().message)));
        }
        if (!result.text.empty()) {
            result.text += '\n';
        }
        result.text += crlf_to_lf(*text);
        ++result.pages;
        if (count_chars(result.text) >= max_chars) {
            break;
        }
    }
    return result;
}

}  // namespace brivo::extract_internal
