// The PDF engine as the PDF tools use it (binding, opening a source with its
// failures told apart) and the one way a new PDF reaches the disk: beside its
// source, under a free name, hashed while written, flushed before it counts.
#pragma once

#include "extract/pdf_engine.h"
#include "organizer/file_issue.h"
#include "pdftools/pdf_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::pdftools {

template <typename T>
using PdfJob = std::expected<T, PdfError>;

struct PdfJobResult {
    std::string path;    // the created file, as text
    std::string name;    // its display name
    std::string folder;  // the display name of its folder
    std::vector<organizer::FileIssue> skipped;
    std::string sha256;  // of exactly the bytes written
    std::uint64_t size = 0;
    std::uint32_t pages = 0;
};

// The process-wide engine bound from `folder`; Pdfium with the binding's log text.
PdfJob<const extract::PdfEngine*> load_pdf_engine(const std::filesystem::path& folder);
// Opens and loads a source PDF (no password) with the structure that copying
// its pages needs. Missing when it does not exist, Protected when it or its
// structure needs a password, Pdfium when no reader could be started to read
// it, TooLarge when the reading passed the reader's time or memory limit,
// Corrupt for anything else (a FIFO or a device included: only regular files
// are read).
PdfJob<extract::PdfDocument> open_pdf_document(const extract::PdfEngine& engine, const std::string& path);
// The same in `session`, for documents whose pages go into another of it.
PdfJob<extract::PdfDocument> open_pdf_document(const extract::PdfEngine& engine, const extract::PdfSession& session, const std::string& path);
PdfError pdf_engine_error(const extract::PdfEngineError& error);
// Whether the session's reader was stopped at its time or memory limit (not
// ended by a fault of its own).
bool stopped_at_a_limit(const extract::PdfSession& session);
// Page count, a negative or failed count taken as 0.
int page_count_or_zero(const extract::PdfEngine& engine, const extract::PdfDocument& doc);

// An 8 KiB buffer in front of its own close-on-exec duplicate of a descriptor,
// hashing and counting every byte it accepts. Dropping it flushes what is left
// (errors ignored) and closes the duplicate.
class HashingWriter {
public:
    static IoResult<HashingWriter> over(int fd);
    HashingWriter(HashingWriter&& other) noexcept;
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;
    HashingWriter& operator=(HashingWriter&&) = delete;
    ~HashingWriter();

    IoResult<void> write(const void* data, std::size_t size);
    IoResult<void> flush();
    std::string finish_hex();  // once, after the final flush
    std::uint64_t bytes() const { return bytes_; }

private:
    explicit HashingWriter(int fd);
    struct State;
    int fd_ = -1;
    std::unique_ptr<State> state_;
    std::uint64_t bytes_ = 0;
};

// Writes `doc` as a PDF 1.7 beside `source_path` (its folder, "." without one)
// under the first free name from `name`; the result, or Write with the file
// system's error (nothing is left behind).
PdfJob<PdfJobResult> write_new_pdf_file(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& source_path,
                                        const std::string& name, std::uint32_t pages, std::vector<organizer::FileIssue> skipped);

// An output name "{base}{middle}{tail}.pdf" that stays within 255 bytes even with
// "_999" added: the base is cut at a character boundary first, then the tail,
// which then ends in "…".
std::string fit_pdf_name(std::string_view base, std::string_view middle, std::string_view tail);

}  // namespace brivo::pdftools
