// The engine's calls, each sent to the reader process of its document's
// session and answered within the session's limits.
#include "extract/pdf_engine.h"

#include "common/log.h"
#include "extract/internal/pdf_limits.h"
#include "extract/internal/pdf_wire.h"
#include "extract/internal/pdf_worker.h"
#include "pdf_engine/brivo_pdf.h"

#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace brivo::extract {

namespace wire = pdf_wire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLog = "brivo_lib::extract::pdf";
// Closing a document or readying a reader for the next session.
constexpr auto kHousekeepingTime = std::chrono::seconds(10);

}  // namespace

// What a session handle and the documents opened in it share. `lock` guards the fields and lets
// one call at a time use the reader's socket, where answers carry nothing to tell which request
// they belong to. Once `worker` is empty the session is over for all its documents, and `stopped`
// tells later calls why.
struct PdfSessionState {
    std::mutex lock;
    std::unique_ptr<PdfWorker> worker;  // none once stopped
    std::filesystem::path folder;       // the engine's, for a reader started anew
    PdfLimits limits;
    std::uint64_t memory = 0;  // bytes above the reader's size at start
    std::optional<Clock::time_point> deadline;
    std::chrono::milliseconds budget{0};  // what `deadline` was set for
    std::string stopped;                  // why the reader was stopped
    // Until this is set the reader holds no document of the session, so it can be replaced
    // unnoticed; afterwards the document ids would mean nothing to another process.
    bool called = false;                  // a call was made in this session
    bool over_memory = false;             // the reader was stopped at the memory limit
    bool over_time = false;               // the reader was stopped at the time limit

    // Runs when the last owner lets go, so no lock is taken. Only a reader that answered the Reset
    // goes back among the spares; otherwise the worker's own destructor stops it.
    ~PdfSessionState() {
        if (!worker) return;
        auto reset = worker->call(wire::Op::Reset, std::string_view(), -1, Clock::now() + kHousekeepingTime, memory);
        if (reset) give_back_pdf_worker(std::move(worker));
    }
};

namespace {

// An answer's fields after its status and text.
struct Answer {
    std::string rest;
};

// Rounds up, so a limit of 1,500 ms reads as 2 and one of 1 ms as 1, not 0.
std::string seconds_text(std::chrono::milliseconds span) {
    return fmt::format("{}", (span.count() + 999) / 1000);
}

// Keeps the difference between a failure worth a later try and one that needs a repair, as callers
// choose their message by this code.
PdfEngineError not_started(const PdfStartError& error) {
    return {error.temporary ? kPdfErrNoReaderNow : kPdfErrNoReader, "lettore PDF non avviato: " + error.message};
}

struct CallDeadline {
    Clock::time_point at;
    std::chrono::milliseconds limit;  // what the message names when it passes
};

// A call's deadline from now: its own time, or the session's deadline when that comes first.
CallDeadline call_deadline(const PdfSessionState& state) {
    CallDeadline d{Clock::now() + state.limits.call_time, state.limits.call_time};
    // `limit` goes with whichever deadline won: with 30 s per call and 12 s left of a 60 s
    // session, the call gets 12 s and the message names 60 s.
    if (state.deadline && *state.deadline < d.at) d = {*state.deadline, state.budget};
    return d;
}

// One call in `state`'s reader: the request's fields, then `tail` as it lies
// (large pixel data is never copied to join them). Failures: the engine's
// status and text, kPdfErrStopped once the reader was stopped (now or before),
// or a start failure when the first call found its reader gone and no other
// could be started.
PdfResult<Answer> exchange(PdfSessionState& state, wire::Op op, const wire::Writer& request, int fd = -1,
                           const PdfEngine::Sink* sink = nullptr, std::string_view tail = {}) {
    // Held through the whole exchange, the sink's blocks and a restart included. The mutex is not
    // recursive, so a sink must not call the engine on the same session.
    std::lock_guard guard(state.lock);
    if (!state.worker) return std::unexpected(PdfEngineError{kPdfErrStopped, state.stopped});
    std::function<bool(std::string_view)> on_block;
    // Without a sink the function stays empty. The lambda refers to the caller's sink, which
    // outlives the call because the call blocks.
    if (sink != nullptr) on_block = [&](std::string_view block) { return (*sink)(block.data(), block.size()); };
    const std::string_view pieces[] = {request.data(), tail};
    CallDeadline deadline = call_deadline(state);
    auto got = state.worker->call(op, pieces, fd, deadline.at, state.memory, on_block);
    using Kind = PdfWorker::Stopped::Kind;
    if (!got && got.error().kind == Kind::Gone && !state.called) {
        // The session's first call found its reader gone: a spare that was
        // killed while it waited (by the memory killer, say), or that ended at
        // its idle time, has nothing of the session in it. The call is made
        // once more, in a new reader.
        log_warn(kLog, "lettore PDF finito prima della prima richiesta ({}): ne avvio un altro", got.error().message);
        // Starts a process instead of asking for a spare, which might have ended in the same way.
        auto fresh = PdfWorker::start(state.folder);
        if (!fresh) {
            state.worker.reset();
            const PdfEngineError error = not_started(fresh.error());
            // This call returns the start failure with its own code; later calls in the session
            // find no worker and get kPdfErrStopped with the same text.
            state.stopped = error.message;
            log_warn(kLog, "lettura PDF fermata: {}", state.stopped);
            return std::unexpected(error);
        }
        state.worker = std::move(*fresh);
        // Taken afresh, so the time spent starting the reader does not count against the call's
        // own time. The session's deadline, when set, still holds.
        deadline = call_deadline(state);
        got = state.worker->call(op, pieces, fd, deadline.at, state.memory, on_block);
    }
    state.called = true;
    const std::chrono::milliseconds limit = deadline.limit;
    if (!got) {
        // Any failure here means the process is already stopped. Dropping the worker makes the
        // test at the top of this function refuse every later call; the error read below lives in
        // `got`, not in the worker.
        state.worker.reset();
        const PdfWorker::Stopped& why = got.error();
        switch (why.kind) {
            // The destination refused a block, so the caller gets a write error and no warning is
            // logged. The session is still over, because the reader was stopped in the middle of
            // its answer.
            case Kind::Refused:
                state.stopped = "salvataggio interrotto";
                return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_WRITE, "scrittura rifiutata"});
            case Kind::Time:
                state.over_time = true;
                state.stopped = fmt::format("oltre il limite di tempo di {} s", seconds_text(limit));
                break;
            case Kind::Memory:
                state.over_memory = true;
                // The shift by 20 turns bytes into MiB: 1,073,741,824 becomes 1024.
                state.stopped = fmt::format("oltre il limite di memoria di {} MiB ({})", state.memory >> 20,
                                            why.message);
                break;
            // A reader gone after the first call lost the session's documents, so it ends the
            // session just as a crash does.
            case Kind::Gone:
            case Kind::Ended:
                state.stopped = why.message;
                break;
        }
        log_warn(kLog, "lettura PDF fermata: {}", state.stopped);
        return std::unexpected(PdfEngineError{kPdfErrStopped, state.stopped});
    }
    // An answer starts with an i32 status and a text with its length; the operation's own fields
    // follow.
    wire::Reader reader(*got);
    const int status = reader.i32();
    // A copy, because the reader's views point into the answer, whose bytes shift in the erase
    // below.
    const std::string text(reader.bytes());
    if (!reader.ok()) {
        state.worker.reset();
        state.stopped = "risposta non valida del lettore";
        log_warn(kLog, "lettura PDF fermata: {}", state.stopped);
        return std::unexpected(PdfEngineError{kPdfErrStopped, state.stopped});
    }
    // The engine refused this one operation, but the reader is alive and its documents stay open:
    // the session goes on.
    if (status != BRIVO_PDF_OK) return std::unexpected(PdfEngineError{status, text});
    // Leaves only the operation's fields. With an empty text, 12 bytes go: 4 of status and 8 of
    // length.
    got->erase(0, reader.position());
    return Answer{std::move(*got)};
}

// Null for a document that was closed or moved from. The pointer is borrowed and lasts only while
// the document keeps its session.
PdfSessionState* state_of(const PdfDocument& doc) { return doc.session().state().get(); }

PdfEngineError no_document() { return {BRIVO_PDF_ERR_ARGUMENT, "documento non aperto"}; }

// Checks the answer's own fields were all there.
template <typename T>
PdfResult<T> complete(const wire::Reader& reader, T value) {
    // A read past the end gives zeros, which could pass for a real count or size, so the value
    // counts only after this test. Bytes left over are not an error.
    if (!reader.ok()) return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_UNKNOWN, "risposta incompleta"});
    return value;
}

// For operations whose answer carries nothing beyond its status. The session is tested before
// anything is sent, so the id 0 of a closed document does not reach the reader.
PdfResult<void> plain(const PdfDocument& doc, wire::Op op, const wire::Writer& request, int fd = -1) {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    auto answer = exchange(*state, op, request, fd);
    if (!answer) return std::unexpected(answer.error());
    return {};
}

// Starts a request with the document's id, the field that comes first in every operation on an
// open document; the caller appends the rest in the order the reader expects.
wire::Writer for_document(const PdfDocument& doc) {
    wire::Writer w;
    w.u32(doc.id());
    return w;
}

void put_matrix(wire::Writer& w, const std::array<double, 6>& matrix) {
    for (double m : matrix) w.f64(m);
}

}  // namespace

bool PdfSession::stopped_over_memory() const {
    if (!state_) return false;
    // Waits for a call in progress to end. The flag is not cleared again in the session, so it can
    // be asked after the failure was returned.
    std::lock_guard guard(state_->lock);
    return state_->over_memory;
}

bool PdfSession::stopped_over_time() const {
    if (!state_) return false;
    std::lock_guard guard(state_->lock);
    return state_->over_time;
}

// Const because it changes the shared state, not the handle: the session's documents are bound by
// it too. It waits for a call in progress and applies to those that come after; setting it again
// replaces both values.
void PdfSession::set_deadline(Clock::time_point deadline) const {
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    state_->deadline = deadline;
    state_->budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

// The source is left with no session and id 0, so its destructor sends no Close for a document
// that now belongs to this object.
PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : session_(std::exchange(other.session_, PdfSession())), id_(std::exchange(other.id_, 0)) {}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        // The document held until now is closed in its reader first. Without the self-assignment
        // test this would close the very document being assigned.
        close();
        session_ = std::exchange(other.session_, PdfSession());
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

PdfDocument::~PdfDocument() { close(); }

// May be called again: the first call leaves id 0, and the next sends nothing. The request goes
// straight to the worker and not through exchange, so it has its own 10 s even when the session's
// deadline has passed.
void PdfDocument::close() {
    PdfSessionState* state = session_.state().get();
    if (state != nullptr && id_ != 0) {
        std::lock_guard guard(state->lock);
        if (state->worker) {
            wire::Writer w;
            w.u32(id_);
            if (!state->worker->call(wire::Op::Close, w.data(), -1, Clock::now() + kHousekeepingTime,
                                     state->memory)) {
                // A reader that does not answer is dropped, which ends the session for its other
                // documents as well.
                state->worker.reset();
                state->stopped = "documento non chiuso";
            }
        }
    }
    // Must come after the guard's scope has ended. This may release the last owner of the state,
    // and its mutex must not be destroyed while locked; the state's destructor then readies the
    // reader for the spares.
    session_ = PdfSession();
    id_ = 0;
}

PdfEngine::PdfEngine(std::filesystem::path folder) : folder_(std::move(folder)) {}

namespace {

PdfSession session_in(std::unique_ptr<PdfWorker> worker, const std::filesystem::path& folder, PdfLimits limits) {
    auto state = std::make_shared<PdfSessionState>();
    state->worker = std::move(worker);
    state->folder = folder;
    state->limits = limits;
    // The limit counts growth above the reader's size at start: the standard allowance plus what
    // this session asked for.
    state->memory = extract::pdf_limits::standard_memory() + limits.extra_memory_bytes;
    return PdfSession(std::move(state));
}

}  // namespace

PdfResult<PdfSession> PdfEngine::session(PdfLimits limits) const {
    auto worker = take_pdf_worker(folder_);
    if (!worker) return std::unexpected(not_started(worker.error()));
    return session_in(std::move(*worker), folder_, limits);
}

PdfResult<PdfSession> PdfEngine::new_reader_session(PdfLimits limits) const {
    // Passes over the spares, so the session begins in a process that has served no other. At the
    // end its reader may still become a spare.
    auto worker = PdfWorker::start(folder_);
    if (!worker) return std::unexpected(not_started(worker.error()));
    return session_in(std::move(*worker), folder_, limits);
}

PdfResult<PdfDocument> PdfEngine::open(int fd) const {
    // The session made here is kept alive by the document alone, so closing the document ends it.
    // If the opening fails, the session ends on return.
    auto made = session();
    if (!made) return std::unexpected(made.error());
    return open(*made, fd);
}

PdfResult<PdfDocument> PdfEngine::open(const PdfSession& session, int fd) const {
    if (!session.state()) return std::unexpected(no_document());
    // On the wire -1 stands for no descriptor, so the request would go out without its file.
    if (fd < 0) return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi"});
    auto answer = exchange(*session.state(), wire::Op::Open, wire::Writer(), fd);
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    const std::uint32_t id = reader.u32();
    // Id 0 marks an object that holds no document, and close would send nothing for it, so it is
    // not accepted as an answer.
    if (!reader.ok() || id == 0) return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_UNKNOWN, "risposta incompleta"});
    return PdfDocument(session, id);
}

PdfResult<PdfDocument> PdfEngine::new_document() const {
    auto made = session();
    if (!made) return std::unexpected(made.error());
    return new_document(*made);
}

// Documents made or opened in the same session live in one reader, which import_pages requires.
PdfResult<PdfDocument> PdfEngine::new_document(const PdfSession& session) const {
    if (!session.state()) return std::unexpected(no_document());
    auto answer = exchange(*session.state(), wire::Op::NewDocument, wire::Writer());
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    const std::uint32_t id = reader.u32();
    if (!reader.ok() || id == 0) return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_UNKNOWN, "risposta incompleta"});
    return PdfDocument(session, id);
}

PdfResult<int> PdfEngine::page_count(const PdfDocument& doc) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    auto answer = exchange(*state, wire::Op::PageCount, for_document(doc));
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    const int count = reader.i32();
    return complete(reader, count);
}

PdfResult<void> PdfEngine::load_structure(const PdfDocument& doc) const {
    return plain(doc, wire::Op::LoadStructure, for_document(doc));
}

PdfResult<PdfPageSize> PdfEngine::page_size(const PdfDocument& doc, int index) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    wire::Writer w = for_document(doc);
    w.i32(index);
    auto answer = exchange(*state, wire::Op::PageSize, w);
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    PdfPageSize size;
    size.width = reader.f64();
    size.height = reader.f64();
    return complete(reader, size);
}

PdfResult<std::string> PdfEngine::page_text(const PdfDocument& doc, int index) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    wire::Writer w = for_document(doc);
    w.i32(index);
    auto answer = exchange(*state, wire::Op::PageText, w);
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    // Copied out of the answer, which is gone when this method returns.
    std::string text(reader.bytes());
    return complete(reader, std::move(text));
}

PdfResult<void> PdfEngine::render_rgba(const PdfDocument& doc, int index, std::uint32_t width, std::uint32_t height,
                                       std::span<std::uint8_t> rgba) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    // Tested before the request, as the pixels are copied into the caller's buffer without any
    // scaling or padding: 100 × 50 pixels need exactly 20,000 bytes.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_ARGUMENT, "dimensioni del buffer non valide"});
    }
    wire::Writer w = for_document(doc);
    w.i32(index);
    w.u32(width);
    w.u32(height);
    auto answer = exchange(*state, wire::Op::Render, w);
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    const std::string_view pixels = reader.bytes();
    // The reader's length is compared with the buffer before the copy, so a wrong answer cannot
    // write past its end. On every failure the buffer is left as it was.
    if (!reader.ok() || pixels.size() != rgba.size()) {
        return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_UNKNOWN, "immagine incompleta dal lettore"});
    }
    std::copy(pixels.begin(), pixels.end(), reinterpret_cast<char*>(rgba.data()));
    return {};
}

PdfResult<void> PdfEngine::import_pages(PdfDocument& dest, PdfDocument& source, std::span<const int> indexes,
                                        int insert_at) const {
    if (state_of(dest) == nullptr || state_of(source) == nullptr) return std::unexpected(no_document());
    // Ids have a meaning only within one reader, so the source's id sent to another session's
    // reader could name a different document.
    if (state_of(dest) != state_of(source)) {
        return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_ARGUMENT, "documenti di sessioni diverse"});
    }
    wire::Writer w = for_document(dest);
    w.u32(source.id());
    // The count lets the reader find where the indexes end and insert_at begins. Importing pages 0
    // and 2 makes 28 bytes: two ids of 4, the count of 8, two indexes of 4 and the position of 4.
    w.u64(indexes.size());
    for (int index : indexes) w.i32(index);
    w.i32(insert_at);
    return plain(dest, wire::Op::ImportPages, w);
}

PdfResult<void> PdfEngine::delete_page(PdfDocument& doc, int index) const {
    wire::Writer w = for_document(doc);
    w.i32(index);
    return plain(doc, wire::Op::DeletePage, w);
}

PdfResult<void> PdfEngine::add_jpeg_page(PdfDocument& doc, int fd, double page_width, double page_height,
                                         const std::array<double, 6>& matrix) const {
    if (fd < 0) return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_FILE, "descrittore non valido"});
    wire::Writer w = for_document(doc);
    w.f64(page_width);
    w.f64(page_height);
    put_matrix(w, matrix);
    // The picture travels as a descriptor and not as bytes, so the request stays small whatever
    // the file's size.
    return plain(doc, wire::Op::AddJpegPage, w, fd);
}

PdfResult<void> PdfEngine::add_bgra_page(PdfDocument& doc, std::span<const std::uint8_t> bgra, std::uint32_t width,
                                         std::uint32_t height, double page_width, double page_height,
                                         const std::array<double, 6>& matrix) const {
    // A mismatch is caught here, before the request: the reader is told the width and height
    // separately from the byte count.
    if (bgra.size() != std::size_t{width} * height * 4) {
        return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_ARGUMENT, "dimensioni del buffer non valide"});
    }
    wire::Writer w = for_document(doc);
    w.u32(width);
    w.u32(height);
    w.f64(page_width);
    w.f64(page_height);
    put_matrix(w, matrix);
    // The pixels follow their length as the reader reads any bytes field, sent
    // from the caller's buffer: a 50-megapixel page is 200 MB.
    w.u64(bgra.size());
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    // Calls exchange directly because the pixels go as its tail. The caller's buffer is only
    // viewed, so it must stay unchanged until the call returns.
    auto answer = exchange(*state, wire::Op::AddBgraPage, w, -1, nullptr,
                           std::string_view(reinterpret_cast<const char*>(bgra.data()), bgra.size()));
    if (!answer) return std::unexpected(answer.error());
    return {};
}

PdfResult<int> PdfEngine::add_text_page(PdfDocument& doc, double page_width, double page_height) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    wire::Writer w = for_document(doc);
    w.f64(page_width);
    w.f64(page_height);
    auto answer = exchange(*state, wire::Op::AddTextPage, w);
    if (!answer) return std::unexpected(answer.error());
    wire::Reader reader(answer->rest);
    const int index = reader.i32();
    return complete(reader, index);
}

PdfResult<void> PdfEngine::add_text(PdfDocument& doc, int page, const char* font, double font_size,
                                    const std::array<double, 6>& matrix, std::u16string_view text) const {
    wire::Writer w = for_document(doc);
    w.i32(page);
    // A null font is sent as an empty field, which keeps the fields after it in their places.
    w.bytes(font != nullptr ? font : "");
    w.f64(font_size);
    put_matrix(w, matrix);
    // The length is in bytes, not in UTF-16 units: five units make a field of 10 bytes, in this
    // machine's byte order.
    w.bytes(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)));
    return plain(doc, wire::Op::AddTextUtf16, w);
}

PdfResult<void> PdfEngine::add_text(PdfDocument& doc, int page, const char* font, double font_size,
                                    const std::array<double, 6>& matrix, std::string_view utf8) const {
    wire::Writer w = for_document(doc);
    w.i32(page);
    w.bytes(font != nullptr ? font : "");
    w.f64(font_size);
    put_matrix(w, matrix);
    w.bytes(utf8);
    return plain(doc, wire::Op::AddTextUtf8, w);
}

PdfResult<void> PdfEngine::generate_content(PdfDocument& doc, int page) const {
    wire::Writer w = for_document(doc);
    w.i32(page);
    return plain(doc, wire::Op::GenerateContent, w);
}

// The file reaches the sink in blocks while exchange waits for the final result. A sink may
// therefore have taken part of a file when an error is returned, and its output is complete only
// on success. A sink that returns false ends the whole session, not just the save.
PdfResult<void> PdfEngine::save(PdfDocument& doc, int version, const Sink& sink) const {
    PdfSessionState* state = state_of(doc);
    if (state == nullptr) return std::unexpected(no_document());
    wire::Writer w = for_document(doc);
    w.i32(version);
    auto answer = exchange(*state, wire::Op::Save, w, -1, &sink);
    if (!answer) return std::unexpected(answer.error());
    return {};
}

// The first folder that works is bound for the rest of the program, and later calls get that
// engine whatever folder they name. A failure is not remembered, so the next call tries again.
std::expected<const PdfEngine*, ExtractError> bind_pdfium(const std::filesystem::path& folder) {
    static std::atomic<const PdfEngine*> published{nullptr};
    static std::once_flag publish_once;
    if (const PdfEngine* engine = published.load(std::memory_order_acquire)) {
        return engine;
    }
    // Bound once a reader started there has loaded the library; that reader
    // becomes the first spare.
    auto worker = PdfWorker::start(folder);
    if (!worker) {
        std::string text = fmt::format("impossibile caricare pdfium da {}: {}", (folder / kPdfEngineFileName).string(),
                                       worker.error().message);
        if (worker.error().temporary) return std::unexpected(ExtractError::pdf_unavailable_now(std::move(text)));
        return std::unexpected(ExtractError::pdfium(std::move(text)));
    }
    // Two first callers may each have started a reader. One publishes its engine; the other waits
    // here, and its reader is stopped when `worker` goes out of scope.
    std::call_once(publish_once, [&] {
        // Never deleted, since callers keep the plain pointer. The release store pairs with the
        // acquire loads, so whoever sees the pointer sees a finished engine.
        published.store(new PdfEngine(folder), std::memory_order_release);
        give_back_pdf_worker(std::move(*worker));
    });
    return published.load(std::memory_order_acquire);
}

}  // namespace brivo::extract
