// Loading the engine library and calling it under the process-wide lock.
#include "extract/pdf_engine.h"

#include "pdftools/pdf_engine/brivo_pdf.h"

#include <dlfcn.h>
#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace brivo {

struct PdfEngine::Functions {
    decltype(&brivo_pdf_abi_version) abi_version;
    decltype(&brivo_pdf_init) init;
    decltype(&brivo_pdf_last_error) last_error;
    decltype(&brivo_pdf_free) free;
    decltype(&brivo_pdf_open_fd) open_fd;
    decltype(&brivo_pdf_close) close;
    decltype(&brivo_pdf_page_count) page_count;
    decltype(&brivo_pdf_page_size) page_size;
    decltype(&brivo_pdf_page_text) page_text;
    decltype(&brivo_pdf_render_rgba) render_rgba;
    decltype(&brivo_pdf_new_document) new_document;
    decltype(&brivo_pdf_import_pages) import_pages;
    decltype(&brivo_pdf_delete_page) delete_page;
    decltype(&brivo_pdf_add_jpeg_page) add_jpeg_page;
    decltype(&brivo_pdf_add_bgra_page) add_bgra_page;
    decltype(&brivo_pdf_add_text_page) add_text_page;
    decltype(&brivo_pdf_add_text_utf8) add_text_utf8;
    decltype(&brivo_pdf_add_text_utf16) add_text_utf16;
    decltype(&brivo_pdf_generate_content) generate_content;
    decltype(&brivo_pdf_save) save;
};

namespace {

// Held for every single engine call, from any thread, never across two.
std::mutex& engine_lock() {
    static std::mutex lock;
    return lock;
}

// Runs one engine call under the lock; a failure carries the engine's text.
template <typename Call>
PdfResult<void> locked_call(const PdfEngine::Functions& fns, Call&& call) {
    std::lock_guard guard(engine_lock());
    int status = call();
    if (status != BRIVO_PDF_OK) {
        return std::unexpected(PdfEngineError{status, fns.last_error()});
    }
    return {};
}

template <typename F>
bool look_up(void* library, const char* name, F& slot, std::string& missing) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        const char* why = dlerror();
        missing = why != nullptr ? why : fmt::format("{}: simbolo assente", name);
        return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        if (engine_ != nullptr && handle_ != nullptr) {
            engine_->close(handle_);
        }
        engine_ = std::exchange(other.engine_, nullptr);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

PdfDocument::~PdfDocument() {
    if (engine_ != nullptr && handle_ != nullptr) {
        engine_->close(handle_);
    }
}

PdfEngine::PdfEngine(void* library, std::unique_ptr<Functions> functions)
    : library_(library), fns_(std::move(functions)) {}

PdfEngine::~PdfEngine() {
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

void PdfEngine::initialise() const {
    std::lock_guard guard(engine_lock());
    fns_->init();
}

void PdfEngine::close(brivo_pdf_doc* handle) const {
    std::lock_guard guard(engine_lock());
    fns_->close(handle);
}

PdfResult<PdfDocument> PdfEngine::open(int fd) const {
    brivo_pdf_doc* handle = nullptr;
    auto done = locked_call(*fns_, [&] { return fns_->open_fd(fd, &handle); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return PdfDocument(this, handle);
}

PdfResult<PdfDocument> PdfEngine::new_document() const {
    brivo_pdf_doc* handle = nullptr;
    auto done = locked_call(*fns_, [&] { return fns_->new_document(&handle); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return PdfDocument(this, handle);
}

PdfResult<int> PdfEngine::page_count(const PdfDocument& doc) const {
    int count = 0;
    auto done = locked_call(*fns_, [&] { return fns_->page_count(doc.handle(), &count); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return count;
}

PdfResult<PdfPageSize> PdfEngine::page_size(const PdfDocument& doc, int index) const {
    PdfPageSize size;
    auto done = locked_call(
        *fns_, [&] { return fns_->page_size(doc.handle(), index, &size.width, &size.height); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return size;
}

PdfResult<std::string> PdfEngine::page_text(const PdfDocument& doc, int index) const {
    char* text = nullptr;
    size_t size = 0;
    std::string copy;
    auto done = locked_call(*fns_, [&] {
        int status = fns_->page_text(doc.handle(), index, &text, &size);
        if (status == BRIVO_PDF_OK) {
            copy.assign(text, size);
            fns_->free(text);
        }
        return status;
    });
    if (!done) {
        return std::unexpected(done.error());
    }
    return copy;
}

PdfResult<void> PdfEngine::render_rgba(const PdfDocument& doc, int index, std::uint32_t width,
                                       std::uint32_t height, std::span<std::uint8_t> rgba) const {
    return locked_call(*fns_, [&] {
        return fns_->render_rgba(doc.handle(), index, width, height, rgba.data(), rgba.size());
    });
}

PdfResult<void> PdfEngine::import_pages(PdfDocument& dest, PdfDocument& source,
                                        std::span<const int> indexes, int insert_at) const {
    return locked_call(*fns_, [&] {
        return fns_->import_pages(dest.handle(), source.handle(), indexes.data(), indexes.size(),
                                  insert_at);
    });
}

PdfResult<void> PdfEngine::delete_page(PdfDocument& doc, int index) const {
    return locked_call(*fns_, [&] { return fns_->delete_page(doc.handle(), index); });
}

PdfResult<void> PdfEngine::add_jpeg_page(PdfDocument& doc, int fd, double page_width,
                                         double page_height,
                                         const std::array<double, 6>& matrix) const {
    return locked_call(*fns_, [&] {
        return fns_->add_jpeg_page(doc.handle(), fd, page_width, page_height, matrix.data());
    });
}

PdfResult<void> PdfEngine::add_bgra_page(PdfDocument& doc, std::span<const std::uint8_t> bgra,
                                         std::uint32_t width, std::uint32_t height,
                                         double page_width, double page_height,
                                         const std::array<double, 6>& matrix) const {
    if (bgra.size() != std::size_t{width} * height * 4) {
        return std::unexpected(PdfEngineError{BRIVO_PDF_ERR_ARGUMENT, "dimensioni del buffer non valide"});
    }
    return locked_call(*fns_, [&] {
        return fns_->add_bgra_page(doc.handle(), bgra.data(), width, height, page_width,
                                   page_height, matrix.data());
    });
}

PdfResult<int> PdfEngine::add_text_page(PdfDocument& doc, double page_width, double page_height) const {
    int index = -1;
    auto done = locked_call(*fns_, [&] { return fns_->add_text_page(doc.handle(), page_width, page_height, &index); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return index;
}

PdfResult<void> PdfEngine::add_text(PdfDocument& doc, int page, const char* font, double font_size,
                                    const std::array<double, 6>& matrix, std::u16string_view text) const {
    static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
    return locked_call(*fns_, [&] {
        return fns_->add_text_utf16(doc.handle(), page, font, font_size, matrix.data(),
                                    reinterpret_cast<const std::uint16_t*>(text.data()), text.size());
    });
}

PdfResult<void> PdfEngine::add_text(PdfDocument& doc, int page, const char* font, double font_size,
                                    const std::array<double, 6>& matrix, std::string_view utf8) const {
    return locked_call(*fns_, [&] {
        return fns_->add_text_utf8(doc.handle(), page, font, font_size, matrix.data(), utf8.data(), utf8.size());
    });
}

PdfResult<void> PdfEngine::generate_content(PdfDocument& doc, int page) const {
    return locked_call(*fns_, [&] { return fns_->generate_content(doc.handle(), page); });
}

PdfResult<void> PdfEngine::save(PdfDocument& doc, int version, const Sink& sink) const {
    struct Context {
        const Sink* sink;
    } context{&sink};
    auto write = [](void* raw, const void* data, size_t size) -> int {
        return (*static_cast<Context*>(raw)->sink)(data, size) ? 1 : 0;
    };
    return locked_call(*fns_, [&] { return fns_->save(doc.handle(), version, write, &context); });
}

std::expected<std::unique_ptr<PdfEngine>, std::string> load_pdf_engine_library(
    const std::filesystem::path& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return std::unexpected(std::string(why != nullptr ? why : "dlopen non riuscito"));
    }
    auto fns = std::make_unique<PdfEngine::Functions>();
    std::string missing;
    // The version first: an older library lacks newer functions, and its
    // version says so more plainly than a missing name would.
    if (!look_up(handle, "brivo_pdf_abi_version", fns->abi_version, missing)) {
        dlclose(handle);
        return std::unexpected(missing);
    }
    const int version = fns->abi_version();
    if (version != BRIVO_PDF_ABI_VERSION) {
        dlclose(handle);
        return std::unexpected(fmt::format("interfaccia del motore versione {}, attesa {}", version,
                                           BRIVO_PDF_ABI_VERSION));
    }
    bool found = look_up(handle, "brivo_pdf_init", fns->init, missing) &&
                 look_up(handle, "brivo_pdf_last_error", fns->last_error, missing) &&
                 look_up(handle, "brivo_pdf_free", fns->free, missing) &&
                 look_up(handle, "brivo_pdf_open_fd", fns->open_fd, missing) &&
                 look_up(handle, "brivo_pdf_close", fns->close, missing) &&
                 look_up(handle, "brivo_pdf_page_count", fns->page_count, missing) &&
                 look_up(handle, "brivo_pdf_page_size", fns->page_size, missing) &&
                 look_up(handle, "brivo_pdf_page_text", fns->page_text, missing) &&
                 look_up(handle, "brivo_pdf_render_rgba", fns->render_rgba, missing) &&
                 look_up(handle, "brivo_pdf_new_document", fns->new_document, missing) &&
                 look_up(handle, "brivo_pdf_import_pages", fns->import_pages, missing) &&
                 look_up(handle, "brivo_pdf_delete_page", fns->delete_page, missing) &&
                 look_up(handle, "brivo_pdf_add_jpeg_page", fns->add_jpeg_page, missing) &&
                 look_up(handle, "brivo_pdf_add_bgra_page", fns->add_bgra_page, missing) &&
                 look_up(handle, "brivo_pdf_add_text_page", fns->add_text_page, missing) &&
                 look_up(handle, "brivo_pdf_add_text_utf8", fns->add_text_utf8, missing) &&
                 look_up(handle, "brivo_pdf_add_text_utf16", fns->add_text_utf16, missing) &&
                 look_up(handle, "brivo_pdf_generate_content", fns->generate_content, missing) &&
                 look_up(handle, "brivo_pdf_save", fns->save, missing);
    if (!found) {
        dlclose(handle);
        return std::unexpected(missing);
    }
    return std::make_unique<PdfEngine>(handle, std::move(fns));
}

std::expected<const PdfEngine*, ExtractError> bind_pdfium(const std::filesystem::path& folder) {
    static std::atomic<const PdfEngine*> published{nullptr};
    static std::once_flag publish_once;
    if (const PdfEngine* engine = published.load(std::memory_order_acquire)) {
        return engine;
    }
    const std::filesystem::path library = folder / kPdfEngineFileName;
    auto loaded = load_pdf_engine_library(library);
    if (!loaded) {
        return std::unexpected(ExtractError::pdfium(
            fmt::format("impossibile caricare pdfium da {}: {}", library.string(), loaded.error())));
    }
    // Concurrent first binds initialise the library once; a loser drops its
    // own load (dlclose only lowers the reference count of the same library).
    std::call_once(publish_once, [&] {
        PdfEngine* engine = loaded->release();
        engine->initialise();
        published.store(engine, std::memory_order_release);
    });
    return published.load(std::memory_order_acquire);
}

}  // namespace brivo
