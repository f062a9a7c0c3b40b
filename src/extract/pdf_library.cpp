// Loading the engine library: dlopen, the interface version, every function by name.
#include "extract/internal/pdf_library.h"

#include <dlfcn.h>
#include <fmt/core.h>

namespace brivo::extract {

namespace {

// Finds one exported function by name and stores it in `slot`, whose type gives F. On failure
// `slot` stays untouched and `missing` gets the reason. The cast checks nothing about the
// function's signature, so a wrong slot type would only show when it is called.
template <typename F>
bool look_up(void* library, const char* name, F& slot, std::string& missing) {
    // Drops any error left by an earlier call, so that the text read after a failed lookup belongs
    // to this name.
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

// Once the handle is closed, the function pointers held beside it must no longer be called. A null
// handle means nothing was loaded.
PdfLibrary::~PdfLibrary() {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

void PdfLibraryDeleter::operator()(PdfLibrary* library) const { delete library; }

// Gives back either a library with every slot filled or a text saying what failed first. The
// engine's init is looked up here but not called.
std::expected<PdfLibraryHandle, std::string> load_pdf_engine_library(const std::filesystem::path& path) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return std::unexpected(std::string(why != nullptr ? why : "dlopen non riuscito"));
    }
    PdfLibraryHandle lib(new PdfLibrary);
    // Stored before any lookup, so that each early return below also closes the library.
    lib->handle = handle;
    std::string missing;
    // The version first: an older library lacks newer functions, and its
    // version says so more plainly than a missing name would.
    if (!look_up(handle, "brivo_pdf_abi_version", lib->abi_version, missing)) {
        return std::unexpected(missing);
    }
    const int version = lib->abi_version();
    // Only an exact match passes: a newer interface is refused just like an older one.
    if (version != BRIVO_PDF_ABI_VERSION) {
        return std::unexpected(
            fmt::format("interfaccia del motore versione {}, attesa {}", version, BRIVO_PDF_ABI_VERSION));
    }
    // The chain stops at the first name not found, so `missing` describes that one and the later
    // slots are not looked up.
    const bool found = look_up(handle, "brivo_pdf_init", lib->init, missing) &&
                       look_up(handle, "brivo_pdf_last_error", lib->last_error, missing) &&
                       look_up(handle, "brivo_pdf_free", lib->free, missing) &&
                       look_up(handle, "brivo_pdf_open_fd", lib->open_fd, missing) &&
                       look_up(handle, "brivo_pdf_close", lib->close, missing) &&
                       look_up(handle, "brivo_pdf_page_count", lib->page_count, missing) &&
                       look_up(handle, "brivo_pdf_load_structure", lib->load_structure, missing) &&
                       look_up(handle, "brivo_pdf_page_size", lib->page_size, missing) &&
                       look_up(handle, "brivo_pdf_page_text", lib->page_text, missing) &&
                       look_up(handle, "brivo_pdf_render_rgba", lib->render_rgba, missing) &&
                       look_up(handle, "brivo_pdf_new_document", lib->new_document, missing) &&
                       look_up(handle, "brivo_pdf_import_pages", lib->import_pages, missing) &&
                       look_up(handle, "brivo_pdf_delete_page", lib->delete_page, missing) &&
                       look_up(handle, "brivo_pdf_add_jpeg_page", lib->add_jpeg_page, missing) &&
                       look_up(handle, "brivo_pdf_add_bgra_page", lib->add_bgra_page, missing) &&
                       look_up(handle, "brivo_pdf_add_text_page", lib->add_text_page, missing) &&
                       look_up(handle, "brivo_pdf_add_text_utf8", lib->add_text_utf8, missing) &&
                       look_up(handle, "brivo_pdf_add_text_utf16", lib->add_text_utf16, missing) &&
                       look_up(handle, "brivo_pdf_generate_content", lib->generate_content, missing) &&
                       look_up(handle, "brivo_pdf_save", lib->save, missing);
    if (!found) {
        return std::unexpected(missing);
    }
    return lib;
}

}  // namespace brivo::extract
