// What every part of the engine shares: the document record, the per-thread
// last error, and the guard that turns a C++ failure into a status code.
#pragma once

#include "brivo_pdf.h"

#include <poppler-document.h>
#include <qpdf/QPDF.hh>

#include <map>
#include <memory>
#include <string>
#include <vector>

#define BRIVO_PDF_EXPORT extern "C" __attribute__((visibility("default")))

struct brivo_pdf_doc {
    // Opened documents: poppler reads them; qpdf is loaded from `fd` only when
    // their pages are imported into a new document.
    int fd = -1;
    std::unique_ptr<poppler::document> reader;
    std::shared_ptr<QPDF> structure;

    // New documents: `structure` is the document being built. Sources whose
    // pages were imported stay open here, since qpdf reads their page data
    // only when the new document is saved.
    bool is_new = false;
    std::vector<std::shared_ptr<QPDF>> kept_sources;

    // Text pages of a new document: the runs added to each page since its
    // content was last generated, keyed by the page object (indexes move when
    // pages are deleted), and the font dictionaries, one per font name.
    struct TextRun {
        std::string font;      // resource name, "F1" ...
        std::string operators; // "BT ... ET" drawing the run
    };
    std::map<QPDFObjGen, std::vector<TextRun>> text_runs;
    std::map<std::string, QPDFObjectHandle> standard_fonts;

    ~brivo_pdf_doc();
};

namespace brivo_pdf {

// Records `text` as the calling thread's last error and returns `status`.
int fail(int status, std::string text);
int succeed();

// Runs `body`, turning any exception into BRIVO_PDF_ERR_UNKNOWN with its text.
template <typename Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(BRIVO_PDF_ERR_UNKNOWN, e.what());
    } catch (...) {
        return fail(BRIVO_PDF_ERR_UNKNOWN, "errore sconosciuto del motore PDF");
    }
}

// The qpdf view of an opened document, loaded on first use.
std::shared_ptr<QPDF> structure_of(brivo_pdf_doc& doc);

// The last diagnostic poppler printed on this thread ("" when none).
std::string take_reader_diagnostic();

}  // namespace brivo_pdf
