#include "engine_state.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <unistd.h>

namespace {

thread_local std::string last_error;
thread_local std::string reader_diagnostic;

// poppler prints its complaints about a damaged file to standard error; we keep
// the last one instead, to describe a failure.
void keep_reader_diagnostic(const std::string& message, void*) { reader_diagnostic = message; }

}  // namespace

brivo_pdf_doc::~brivo_pdf_doc() {
    standard_fonts.clear();  // handles into `structure`, dropped before it
    reader.reset();
    structure.reset();
    kept_sources.clear();
    if (fd >= 0) {
        ::close(fd);
    }
}

namespace brivo::pdf_engine {

int fail(int status, std::string text) {
    last_error = std::move(text);
    return status;
}

int succeed() {
    last_error.clear();
    return BRIVO_PDF_OK;
}

std::string take_reader_diagnostic() { return std::exchange(reader_diagnostic, std::string()); }

std::shared_ptr<QPDF> structure_of(brivo_pdf_doc& doc) {
    if (!doc.structure) {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        FILE* file = open_for_structure(doc.fd);
        if (file == nullptr) {
            throw std::runtime_error("file non apribile");
        }
        ::rewind(file);
        pdf->processFile("documento sorgente", file, true);
        // Before any walk of qpdf's own, which recurses down the tree.
        doc.tree_pages = static_cast<int>(std::min<std::size_t>(count_page_tree(*pdf), INT_MAX));
        // qpdf warns only about what it had to work around: a rebuilt
        // cross-reference table, an object that is not where it is said to be.
        doc.structure_repaired = pdf->anyWarnings();
        doc.structure = std::move(pdf);
    }
    return doc.structure;
}

std::shared_ptr<QPDF> importable_structure_of(brivo_pdf_doc& doc) {
    std::shared_ptr<QPDF> pdf = structure_of(doc);
    if (!doc.inherited_pushed) {
        // Pages that inherit their MediaBox, Rotate, Resources or CropBox from the
        // page tree carry them themselves, so they keep them once imported alone.
        pdf->pushInheritedAttributesToPage();
        doc.inherited_pushed = true;
    }
    return pdf;
}

}  // namespace brivo::pdf_engine

BRIVO_PDF_EXPORT int brivo_pdf_abi_version(void) { return BRIVO_PDF_ABI_VERSION; }

BRIVO_PDF_EXPORT int brivo_pdf_init(void) {
    poppler::set_debug_error_function(keep_reader_diagnostic, nullptr);
    return brivo::pdf_engine::succeed();
}

BRIVO_PDF_EXPORT const char* brivo_pdf_last_error(void) { return last_error.c_str(); }

BRIVO_PDF_EXPORT void brivo_pdf_free(void* memory) { std::free(memory); }

BRIVO_PDF_EXPORT void brivo_pdf_close(brivo_pdf_doc* doc) { delete doc; }
