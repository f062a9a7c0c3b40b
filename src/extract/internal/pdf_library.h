// The engine library (libbrivo-pdf.so) loaded into the calling process with
// dlopen, every function looked up by name. Only the engine's reader process
// (pdf_worker_main.cpp) loads it: the program itself reads PDFs through that
// process, never in its own address space.
#pragma once

#include "pdf_engine/brivo_pdf.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brivo::extract {

struct PdfLibrary {
    void* handle = nullptr;
    decltype(&brivo_pdf_abi_version) abi_version = nullptr;
    decltype(&brivo_pdf_init) init = nullptr;
    decltype(&brivo_pdf_last_error) last_error = nullptr;
    decltype(&brivo_pdf_free) free = nullptr;
    decltype(&brivo_pdf_open_fd) open_fd = nullptr;
    decltype(&brivo_pdf_close) close = nullptr;
    decltype(&brivo_pdf_page_count) page_count = nullptr;
    decltype(&brivo_pdf_load_structure) load_structure = nullptr;
    decltype(&brivo_pdf_page_size) page_size = nullptr;
    decltype(&brivo_pdf_page_text) page_text = nullptr;
    decltype(&brivo_pdf_render_rgba) render_rgba = nullptr;
    decltype(&brivo_pdf_new_document) new_document = nullptr;
    decltype(&brivo_pdf_import_pages) import_pages = nullptr;
    decltype(&brivo_pdf_delete_page) delete_page = nullptr;
    decltype(&brivo_pdf_add_jpeg_page) add_jpeg_page = nullptr;
    decltype(&brivo_pdf_add_bgra_page) add_bgra_page = nullptr;
    decltype(&brivo_pdf_add_text_page) add_text_page = nullptr;
    decltype(&brivo_pdf_add_text_utf8) add_text_utf8 = nullptr;
    decltype(&brivo_pdf_add_text_utf16) add_text_utf16 = nullptr;
    decltype(&brivo_pdf_generate_content) generate_content = nullptr;
    decltype(&brivo_pdf_save) save = nullptr;

    PdfLibrary() = default;
    PdfLibrary(const PdfLibrary&) = delete;
    PdfLibrary& operator=(const PdfLibrary&) = delete;
    ~PdfLibrary();
};

struct PdfLibraryDeleter {
    void operator()(PdfLibrary* library) const;
};
using PdfLibraryHandle = std::unique_ptr<PdfLibrary, PdfLibraryDeleter>;

// Loads the library at `path` and checks its interface version before looking
// up the rest; the error is the loader's description.
std::expected<PdfLibraryHandle, std::string> load_pdf_engine_library(const std::filesystem::path& path);

}  // namespace brivo::extract
