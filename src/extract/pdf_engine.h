// The PDF engine binding: libbrivo-pdf.so (the engine library, see
// pdftools/pdf_engine/brivo_pdf.h) loaded at run time from a folder, every
// function looked up by name.
//
// One process-wide instance, made by the first successful bind_pdfium and kept
// until the process ends; a failed binding is not remembered. Every call into
// the engine, from any thread, holds one process-wide lock for that single
// call, so documents may be used from several threads and two long walks
// interleave call by call.
#pragma once

#include "extract/extract.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct brivo_pdf_doc;

namespace brivo {

// The engine's file name in its folder.
inline constexpr std::string_view kPdfEngineFileName = "libbrivo-pdf.so";

// A failed engine call: its status (the BRIVO_PDF_ERR_* codes, 2 file,
// 3 format, 4 password, 5 security, 6 page...) and the engine's description.
struct PdfEngineError {
    int code = 1;
    std::string message;
};
template <typename T>
using PdfResult = std::expected<T, PdfEngineError>;

inline constexpr int kPdfErrFile = 2;
inline constexpr int kPdfErrFormat = 3;
inline constexpr int kPdfErrPassword = 4;
inline constexpr int kPdfErrPage = 6;
inline constexpr int kPdfErrEncoding = 11;  // a character the font's encoding lacks

class PdfEngine;

// An open document; closed (under the engine lock) when dropped.
class PdfDocument {
public:
    PdfDocument() = default;
    PdfDocument(const PdfEngine* engine, brivo_pdf_doc* handle) : engine_(engine), handle_(handle) {}
    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    brivo_pdf_doc* handle() const { return handle_; }

private:
    const PdfEngine* engine_ = nullptr;
    brivo_pdf_doc* handle_ = nullptr;
};

struct PdfPageSize {
    double width = 0;   // points, as displayed
    double height = 0;
};

class PdfEngine {
public:
    struct Functions;
    PdfEngine(void* library, std::unique_ptr<Functions> functions);
    ~PdfEngine();
    PdfEngine(const PdfEngine&) = delete;
    PdfEngine& operator=(const PdfEngine&) = delete;

    // Reading. `fd` is open for reading; the engine keeps its own duplicate.
    PdfResult<PdfDocument> open(int fd) const;
    PdfResult<int> page_count(const PdfDocument& doc) const;
    PdfResult<PdfPageSize> page_size(const PdfDocument& doc, int index) const;
    // The page's text, UTF-8, lines separated by LF.
    PdfResult<std::string> page_text(const PdfDocument& doc, int index) const;
    // The page stretched to width x height on white; `rgba` holds exactly
    // width * height * 4 bytes.
    PdfResult<void> render_rgba(const PdfDocument& doc, int index, std::uint32_t width,
                                std::uint32_t height, std::span<std::uint8_t> rgba) const;

    // Building. Sources must outlive the new document's save.
    PdfResult<PdfDocument> new_document() const;
    PdfResult<void> import_pages(PdfDocument& dest, PdfDocument& source,
                                 std::span<const int> indexes, int insert_at) const;
    PdfResult<void> delete_page(PdfDocument& doc, int index) const;
    PdfResult<void> add_jpeg_page(PdfDocument& doc, int fd, double page_width, double page_height,
                                  const std::array<double, 6>& matrix) const;
    PdfResult<void> add_bgra_page(PdfDocument& doc, std::span<const std::uint8_t> bgra,
                                  std::uint32_t width, std::uint32_t height, double page_width,
                                  double page_height, const std::array<double, 6>& matrix) const;
    // Text pages (standard fonts "Helvetica", "Helvetica-Bold", "Courier", text
    // encoded to WinAnsi): a new empty page, answering its index; runs of text
    // placed by the text matrix; the page's content written from its runs.
    PdfResult<int> add_text_page(PdfDocument& doc, double page_width, double page_height) const;
    PdfResult<void> add_text(PdfDocument& doc, int page, const char* font, double font_size,
                             const std::array<double, 6>& matrix, std::u16string_view text) const;
    PdfResult<void> add_text(PdfDocument& doc, int page, const char* font, double font_size,
                             const std::array<double, 6>& matrix, std::string_view utf8) const;
    PdfResult<void> generate_content(PdfDocument& doc, int page) const;
    // Hands the file's bytes to `sink` block by block; `sink` returns false to fail the save.
    using Sink = std::function<bool(const void* data, std::size_t size)>;
    PdfResult<void> save(PdfDocument& doc, int version, const Sink& sink) const;

    // Once per loaded library, before any other call (bind_pdfium does it).
    void initialise() const;
    void close(brivo_pdf_doc* handle) const;

private:
    void* library_;
    std::unique_ptr<Functions> fns_;
};

// Loads the engine library at `library` and looks up every function; the
// error is the loader's description. Tests use it directly; the program uses
// bind_pdfium.
std::expected<std::unique_ptr<PdfEngine>, std::string> load_pdf_engine_library(
    const std::filesystem::path& library);

// The process-wide engine, bound from `folder` on the first success (later
// calls return it whatever folder they name). Failure: Pdfium with
// "impossibile caricare pdfium da {library path}: {loader's description}".
std::expected<const PdfEngine*, ExtractError> bind_pdfium(const std::filesystem::path& folder);

}  // namespace brivo
