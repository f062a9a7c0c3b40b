/*
 * Opens source PDFs through the PDF engine and saves finished documents as new files. A path
 * becomes a regular-file descriptor, then a document with its structure loaded, and each failure
 * on the way becomes a PdfError naming its cause. Saving runs the other way: write_new_pdf_file
 * gets a uniquely named file, save_pdf_hashing lets the engine write into it through a
 * HashingWriter, and the digest gathered there fills the result. The writer must be flushed before
 * its hash is trusted, since bytes are hashed when accepted, not when they reach the file.
 */
#include "pdftools/pdf_output.h"

#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "common/fileops.h"
#include "common/utf8.h"
#include "pdftools/pdf_inputs.h"

#include <fmt/core.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace brivo::pdftools {
namespace {

constexpr std::size_t kWriteBuffer = 8192;
constexpr int kPdfVersion = 17;

std::string folder_display_name(const std::filesystem::path& folder) {
    return path_display_name(folder.string());
}

}  // namespace

PdfJob<const extract::PdfEngine*> load_pdf_engine(const std::filesystem::path& folder) {
    auto engine = extract::bind_pdfium(folder);
    if (!engine) return std::unexpected(PdfError::pdfium(extract::display_extract_error(engine.error())));
    return *engine;
}

PdfJob<extract::PdfDocument> open_pdf_document(const extract::PdfEngine& engine, const std::string& path) {
    auto session = engine.session();
    if (!session) return std::unexpected(pdf_engine_error(session.error()));
    return open_pdf_document(engine, *session, path);
}

// The session is passed in because its state after a failure decides between TooLarge and Corrupt.
// The descriptor is held by `file` until the function returns, so it stays open through both the
// opening and the loading of the structure.
PdfJob<extract::PdfDocument> open_pdf_document(const extract::PdfEngine& engine, const extract::PdfSession& session, const std::string& path) {
    const std::string name = path_display_name(path);
    auto fd = open_regular_input(path);
    if (!fd) {
        // Only ENOENT means the file is missing; a refused kind (EINVAL) or a denied permission is
        // reported as corrupt.
        if (fd.error().code == ENOENT) return std::unexpected(PdfError::missing(name));
        return std::unexpected(PdfError::corrupt(name));
    }
    FileHandle file(*fd);
    // Shared by the two steps that can fail, so a password or a limit met while loading the
    // structure reads the same to the user as one met on opening. A stopped reader counts as too
    // large only when the session confirms a limit; a reader that ended by itself falls through to
    // corrupt.
    auto refused = [&](const extract::PdfEngineError& error) {
        const int code = error.code;
        if (code == extract::kPdfErrPassword) return PdfError::protected_file(name);
        // No reader to read it with says nothing about the file.
        if (code == extract::kPdfErrNoReader || code == extract::kPdfErrNoReaderNow) return pdf_engine_error(error);
        if (code == extract::kPdfErrStopped && stopped_at_a_limit(session)) return PdfError::too_large(name);
        return PdfError::corrupt(name);
    };
    auto doc = engine.open(session, file.get());
    if (!doc) return std::unexpected(refused(doc.error()));
    // Every tool copies pages, which needs the structure that reading does
    // not: a file read without it is refused here, alike by each tool.
    if (auto structure = engine.load_structure(*doc); !structure) {
        log_info(kPdfToolsLog, "strumenti PDF: struttura del PDF non caricata (codice {}): {}", structure.error().code,
                 structure.error().message);
        return std::unexpected(refused(structure.error()));
    }
    return std::move(*doc);
}

PdfError pdf_engine_error(const extract::PdfEngineError& error) {
    return PdfError::pdfium(fmt::format("errore {}: {}", error.code, error.message));
}

bool stopped_at_a_limit(const extract::PdfSession& session) {
    return session.stopped_over_memory() || session.stopped_over_time();
}

int page_count_or_zero(const extract::PdfEngine& engine, const extract::PdfDocument& doc) {
    auto count = engine.page_count(doc);
    return count && *count > 0 ? *count : 0;
}

struct HashingWriter::State {
    Sha256 hash;
    std::array<unsigned char, kWriteBuffer> buffer{};
    std::size_t used = 0;
};

HashingWriter::HashingWriter(int fd) : fd_(fd), state_(std::make_unique<State>()) {}

// The source is left with descriptor -1, which makes its destructor return before it touches the
// state it no longer has.
HashingWriter::HashingWriter(HashingWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(std::move(other.state_)), bytes_(other.bytes_) {}

IoResult<HashingWriter> HashingWriter::over(int fd) {
    // The duplicate lets the writer close its own descriptor while the caller keeps and closes the
    // original. Both share one file offset, as duplicates do.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(IoError::from_errno(errno));
    return HashingWriter(copy);
}

HashingWriter::~HashingWriter() {
    if (fd_ < 0) return;
    (void)flush();
    fileops::close(fd_);
}

IoResult<void> HashingWriter::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    State& s = *state_;
    // With 8000 bytes pending, a write of 500 would pass 8192, so the 8000 go out first and the
    // 500 start the buffer again. Flushing before the direct write below also keeps the bytes in
    // order.
    if (s.used + size > s.buffer.size()) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (size >= s.buffer.size()) {
        // Too big for the buffer: straight through; only what reached the file counts.
        if (fileops::write_all(fd_, bytes, size) < 0) return std::unexpected(IoError::from_errno(errno));
        s.hash.update(bytes, size);
        bytes_ += size;
        return {};
    }
    // Hashed and counted while still only in memory, so hash and count match the file only once a
    // later flush succeeds.
    std::memcpy(s.buffer.data() + s.used, bytes, size);
    s.used += size;
    s.hash.update(bytes, size);
    bytes_ += size;
    return {};
}

IoResult<void> HashingWriter::flush() {
    State& s = *state_;
    if (s.used == 0) return {};
    // The count is cleared before the write, so after a failure the destructor's flush finds
    // nothing pending and does not write the same bytes twice.
    const std::size_t pending = std::exchange(s.used, 0);
    if (fileops::write_all(fd_, s.buffer.data(), pending) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

std::string HashingWriter::finish_hex() { return state_->hash.finish_hex(); }

namespace {

struct SavedDigest {
    std::string sha256;
    std::uint64_t size = 0;
    // Why the engine did not save, for the user; its own words go to the log.
    std::optional<TextPair> engine_failure;
};

constexpr TextPair kSaveTooLong{"il salvataggio ha richiesto troppo tempo", "saving took too long"};
constexpr TextPair kSaveTooBig{"il salvataggio ha richiesto troppa memoria", "saving needed too much memory"};
constexpr TextPair kNotSaved{"il motore PDF non ha salvato il documento", "the PDF engine didn't save the document"};

// The writer create_unique_file runs: the document saved through a hashing writer
// over the new file.
IoResult<void> save_pdf_hashing(const extract::PdfEngine& engine, extract::PdfDocument& doc, int fd, SavedDigest& digest) {
    // The writer is destroyed on every return from here, which closes its duplicate before the
    // caller goes on with `fd`.
    auto writer = HashingWriter::over(fd);
    if (!writer) return std::unexpected(writer.error());
    // Stays at code 0 with no detail unless a write fails; that is how a disk error is told from
    // an engine error once the save has failed.
    IoError write_error;
    // Returning false reports the failed write to the engine, whose own error would no longer say
    // what the file system answered; the real error is kept outside the callback.
    auto saved = engine.save(doc, kPdfVersion, [&](const void* data, std::size_t size) {
        auto written = writer->write(data, size);
        if (!written) write_error = written.error();
        return written.has_value();
    });
    if (!saved) {
        if (write_error.code != 0 || !write_error.detail.empty()) return std::unexpected(write_error);
        const extract::PdfSession& session = doc.session();
        // Set only for failures of the engine itself; write_new_pdf_file passes it on beside the
        // IoError, and it stays empty for a disk error.
        digest.engine_failure = session.stopped_over_time()     ? kSaveTooLong
                                : session.stopped_over_memory() ? kSaveTooBig
                                                                : kNotSaved;
        return std::unexpected(IoError::other(fmt::format("il motore PDF non ha salvato il documento: {}",
                                                          saved.error().message)));
    }
    // The last bytes, up to 8 KiB, may still be in the buffer. Left to the destructor, a full disk
    // here would go unnoticed and a cut file would be reported as saved.
    if (auto flushed = writer->flush(); !flushed) return std::unexpected(flushed.error());
    digest.sha256 = writer->finish_hex();
    digest.size = writer->bytes();
    return {};
}

}  // namespace

PdfJob<PdfJobResult> write_new_pdf_file(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& source_path,
                                        const std::string& name, std::uint32_t pages, std::vector<organizer::FileIssue> skipped) {
    std::filesystem::path folder = std::filesystem::path(source_path).parent_path();
    // A bare name such as "a.pdf" has an empty parent path, which stands for the current folder.
    if (folder.empty()) folder = ".";
    SavedDigest digest;
    auto created = create_unique_file(folder, name, [&](int fd) { return save_pdf_hashing(engine, doc, fd, digest); });
    if (!created) return std::unexpected(PdfError::write(created.error(), digest.engine_failure));
    PdfJobResult result;
    result.path = utf8::lossy(created->string());
    result.name = path_display_name(created->string());
    result.folder = folder_display_name(folder);
    result.skipped = std::move(skipped);
    result.sha256 = std::move(digest.sha256);
    result.size = digest.size;
    result.pages = pages;
    return result;
}

std::string fit_pdf_name(std::string_view base, std::string_view middle, std::string_view tail) {
    constexpr std::string_view kExt = ".pdf";
    // With a 255-byte limit, 4 bytes for ".pdf" and 4 for the suffix leave 247 for base, middle
    // and tail together.
    const std::size_t room = kMaxFileNameBytes - kExt.size() - 4;  // "_999"
    std::string fitted_base(base);
    if (base.size() + middle.size() + tail.size() > room) {
        // A middle of 3 bytes and a tail of 20 leave 224 for the base. When those two fill the
        // room alone, the base still gets 1, so the name never loses it entirely.
        const std::size_t for_base = room > middle.size() + tail.size() ? room - middle.size() - tail.size() : 1;
        std::size_t keep = std::min(base.size(), for_base);
        while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
        // Stepping back over continuation bytes can reach 0 when the first character is longer
        // than the space; that whole character is then kept, even past the space computed for it.
        if (keep == 0) keep = std::min(base.size(), utf8::sequence_length(base, 0));
        fitted_base = std::string(base.substr(0, keep));
    }
    std::string fitted_tail(tail);
    const std::size_t used = fitted_base.size() + middle.size();
    // Reached with something to cut only when shortening the base was not enough: a 1-byte base, a
    // middle of 3 and a tail of 300 leave 243 bytes for the tail.
    if (used + tail.size() > room) fitted_tail = fit_file_stem(tail, room > used ? room - used : 0);
    return fitted_base + std::string(middle) + fitted_tail + std::string(kExt);
}

}  // namespace brivo::pdftools
