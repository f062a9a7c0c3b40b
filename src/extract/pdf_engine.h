// The PDF engine binding: libbrivo-pdf.so (the engine library, see
// pdf_engine/brivo_pdf.h) in a folder, with its reader process
// brivo-pdf-worker beside it.
//
// Documents come from outside and the libraries inside the engine were not
// written to withstand every file: a page tree deep enough to overflow the
// stack, pages that draw for hours, gigabytes of saved states. So the engine
// never runs in the program. Every document lives in a session, one reader
// process that loads the library and answers the calls; a call that passes the
// session's time limit, or a process that grows past the memory limit, stops
// the process (a warning in the log names the limit) and fails that call and
// every later one of the session with kPdfErrStopped, which callers take for a
// damaged document (the PDF tools, when a limit stopped it, for one too large
// for the job). A crash of the process ends the session the same way.
// Readers that ended well are kept a while for the next session.
//
// One process-wide instance, made by the first successful bind_pdfium and kept
// until the process ends; a failed binding is not remembered. A session's calls
// are serialised by the session's own lock, held for one call and never past
// its limit; documents of different sessions are read at the same time.
#pragma once

#include "extract/extract.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>


namespace brivo::extract {

// The engine's file names in its folder.
inline constexpr std::string_view kPdfEngineFileName = "libbrivo-pdf.so";
inline constexpr std::string_view kPdfWorkerFileName = "brivo-pdf-worker";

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
// A page to copy carries an attachment of a file whose attachments alone are
// encrypted: without their password it would be copied unreadable.
inline constexpr int kPdfErrAttachment = 12;
// The session's reader was stopped at a limit, or ended on its own: the
// message says which. Not an engine code: the binding's own.
inline constexpr int kPdfErrStopped = 100;
// No reader could be started for the session. kPdfErrNoReader: the reader or
// the engine library is missing or broken, which only installing Brivo again
// mends. kPdfErrNoReaderNow: the computer had no process, memory or time to
// spare just then; a later try may well succeed. The binding's own codes too.
inline constexpr int kPdfErrNoReader = 101;
inline constexpr int kPdfErrNoReaderNow = 102;

// What one reading may cost. The time is per call unless the session is given
// a deadline of its own (set_deadline), whichever comes first; time a save
// spends waiting for its destination to take a block does not count. The
// memory is 1 GiB above the reader's size when it started, plus what the
// caller adds for the data its documents will hold (a document built from
// large pictures keeps them until it is saved).
struct PdfLimits {
    std::chrono::milliseconds call_time{60'000};
    std::uint64_t extra_memory_bytes = 0;
};

class PdfEngine;
struct PdfSessionState;

// One reader process and the documents open in it. Copies share it; it goes
// back to the engine's spare readers (or ends) when the last copy and the
// last of its documents are dropped.
class PdfSession {
public:
    PdfSession() = default;
    explicit PdfSession(std::shared_ptr<PdfSessionState> state) : state_(std::move(state)) {}
    // No call of this session goes past `deadline` from now on.
    void set_deadline(std::chrono::steady_clock::time_point deadline) const;
    // Whether the reader was stopped for passing the memory limit (which the
    // documents of a session reach together, unlike the time of one call).
    bool stopped_over_memory() const;
    // Whether the reader was stopped for passing a call's time limit (or the
    // session's deadline).
    bool stopped_over_time() const;
    const std::shared_ptr<PdfSessionState>& state() const { return state_; }

private:
    std::shared_ptr<PdfSessionState> state_;
};

// An open document; closed in its reader when dropped.
class PdfDocument {
public:
    PdfDocument() = default;
    PdfDocument(PdfSession session, std::uint32_t id) : session_(std::move(session)), id_(id) {}
    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    const PdfSession& session() const { return session_; }
    std::uint32_t id() const { return id_; }

private:
    void close();
    PdfSession session_;
    std::uint32_t id_ = 0;
};

struct PdfPageSize {
    double width = 0;   // points, as displayed
    double height = 0;
};

class PdfEngine {
public:
    explicit PdfEngine(std::filesystem::path folder);
    PdfEngine(const PdfEngine&) = delete;
    PdfEngine& operator=(const PdfEngine&) = delete;

    // A new session: a reader process of its own (a spare one when there is).
    // When its first call finds the reader gone (a spare killed while it
    // waited), that call is made once more in a new reader.
    PdfResult<PdfSession> session(PdfLimits limits = {}) const;
    // The same in a reader started for it, never a spare.
    PdfResult<PdfSession> new_reader_session(PdfLimits limits = {}) const;

    // Reading. `fd` is open for reading; the engine keeps its own duplicate.
    // Without a session the document gets one of its own.
    PdfResult<PdfDocument> open(int fd) const;
    PdfResult<PdfDocument> open(const PdfSession& session, int fd) const;
    // The pages the document's page tree holds; those the reading library
    // reads when the structure cannot be loaded (load_structure).
    PdfResult<int> page_count(const PdfDocument& doc) const;
    // Loads the structure that copying the document's pages needs and reading
    // does not: kPdfErrPassword when it needs a password, kPdfErrFormat when
    // it cannot be read. A file whose attachments alone are encrypted needs
    // none: its pages are copied, but those carrying an attachment
    // (kPdfErrAttachment from import_pages).
    PdfResult<void> load_structure(const PdfDocument& doc) const;
    PdfResult<PdfPageSize> page_size(const PdfDocument& doc, int index) const;
    // The page's text, UTF-8, lines separated by LF.
    PdfResult<std::string> page_text(const PdfDocument& doc, int index) const;
    // The page stretched to width x height on white; `rgba` holds exactly
    // width * height * 4 bytes.
    PdfResult<void> render_rgba(const PdfDocument& doc, int index, std::uint32_t width,
                                std::uint32_t height, std::span<std::uint8_t> rgba) const;

    // Building. Sources must outlive the new document's save, and be open in
    // the new document's session.
    PdfResult<PdfDocument> new_document() const;
    PdfResult<PdfDocument> new_document(const PdfSession& session) const;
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

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// The process-wide engine, bound from `folder` on the first success (later
// calls return it whatever folder they name): a reader started there has
// loaded the library. Failure: Pdfium with "impossibile caricare pdfium da
// {library path}: {loader's description}" (or why the reader did not start),
// PdfUnavailableNow with the same text when the reader could not be started
// just then.
std::expected<const PdfEngine*, ExtractError> bind_pdfium(const std::filesystem::path& folder);

}  // namespace brivo::extract
