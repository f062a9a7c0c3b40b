// PDF: the text of the first pages through the engine, pages joined by LF.
// The pages are those the page tree holds; one of them that cannot be loaded,
// or a reading past the engine's limits (60 s for the document, 1 GiB), makes
// the document damaged, never shorter or empty. Reading needs poppler alone:
// a file whose structure qpdf cannot load is read as poppler reads it, but
// one that qpdf needs a password for and poppler reads as if in clear is
// password-protected (the engine's open says so). A caller's stop is heeded
// before each page.
#include "common/log.h"
#include "extract/internal/readers.h"
#include "extract/pdf_engine.h"

#include <fcntl.h>
#include <unistd.h>
#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace brivo::extract::internal {

namespace {

constexpr auto kDocumentTime = std::chrono::seconds(60);
constexpr std::string_view kLog = "brivo_lib::extract::pdf";

// Only a reader that cannot be started with the engine in it is the engine's
// failure, which installing again mends; whatever else fails a document's
// reading is the document's.
ExtractError read_error(const PdfEngineError& error) {
    switch (error.code) {
        case kPdfErrFile:
            return ExtractError::io_error(IoError::other(error.message));
        case kPdfErrPassword:
            return ExtractError::password_protected();
        case kPdfErrNoReaderNow:
            return ExtractError::pdf_unavailable_now(error.message);
        case kPdfErrNoReader:
            return ExtractError::pdfium(
                fmt::format("apertura del PDF non riuscita (codice {}): {}", error.code, error.message));
        case kPdfErrFormat:
        case kPdfErrPage:
        case kPdfErrStopped:
            break;
        default:
            log_warn(kLog, "PDF non leggibile (codice {}): {}", error.code, error.message);
            break;
    }
    return ExtractError::damaged(std::string(kPdfUnreadable));
}

}  // namespace

std::expected<ExtractedText, ExtractError> pdf_text(const std::filesystem::path& path,
                                                    std::size_t max_chars, std::uint32_t max_pages,
                                                    const std::filesystem::path& engine_folder,
                                                    const ReadStop& stop) {
    auto engine = bind_pdfium(engine_folder);
    if (!engine) {
        return std::unexpected(engine.error());
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ExtractError::io_error(IoError::from_errno(errno)));
    }
    auto session = (*engine)->session();
    if (!session) {
        ::close(fd);
        return std::unexpected(read_error(session.error()));
    }
    session->set_deadline(std::chrono::steady_clock::now() + kDocumentTime);
    auto doc = (*engine)->open(*session, fd);
    ::close(fd);
    if (!doc) {
        return std::unexpected(read_error(doc.error()));
    }
    ExtractedText result;
    if (max_pages == 0) {
        return result;
    }
    // The structure only finds pages past a /Count that says too few: without
    // it the pages are those poppler reads.
    if (auto structure = (*engine)->load_structure(*doc); !structure) {
        if (structure.error().code == kPdfErrStopped) {
            return std::unexpected(read_error(structure.error()));
        }
        log_info(kLog, "struttura del PDF non usata, pagine lette come le legge poppler (codice {}): {}",
                 structure.error().code, structure.error().message);
    }
    auto count = (*engine)->page_count(*doc);
    if (!count) {
        return std::unexpected(read_error(count.error()));
    }
    const std::uint32_t pages = std::min<std::uint32_t>(max_pages, static_cast<std::uint32_t>(std::max(*count, 0)));
    for (std::uint32_t i = 0; i < pages; ++i) {
        if (stop && stop()) {
            return std::unexpected(ExtractError::stopped());
        }
        auto text = (*engine)->page_text(*doc, static_cast<int>(i));
        if (!text) {
            return std::unexpected(read_error(text.error()));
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

}  // namespace brivo::extract::internal
