#include "engine_state.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    carried_forms.clear();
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

int qpdf_failure_status(const QPDFExc& failure) {
    return failure.getErrorCode() == qpdf_e_password ? BRIVO_PDF_ERR_PASSWORD : BRIVO_PDF_ERR_FORMAT;
}

namespace {

// The opened file loaded by qpdf; null, with errno, when it cannot be opened.
// `without_key`: loaded without checking any password, a key of 32 zero
// bytes taken for the file's (qpdf's hex-key mode): it decrypts nothing
// right, but any cipher takes it.
std::shared_ptr<QPDF> process_structure(const brivo_pdf_doc& doc, bool without_key) {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->setPasswordIsHexKey(without_key);
    FILE* file = open_for_structure(doc.fd);
    if (file == nullptr) return nullptr;
    ::rewind(file);
    const std::string zero_key(64, '0');
    pdf->processFile("documento sorgente", file, true, without_key ? zero_key.c_str() : "");
    return pdf;
}

// A file whose attachments alone are encrypted (their crypt filter, /EFF,
// with a password; streams and strings /Identity) opens in any viewer
// without the password, which only its attachments ask for. qpdf checks the
// password all the same: loaded without it, the file is usable but for its
// attachments. Null for any other file that needs a password. Crypt filters
// came with /V 4: below it (RC4, /V 1 and 2) qpdf reports no method for
// streams and strings, yet every one of them is encrypted.
std::shared_ptr<QPDF> structure_attachments_locked(const brivo_pdf_doc& doc) {
    try {
        std::shared_ptr<QPDF> pdf = process_structure(doc, true);
        int revision = 0, permissions = 0, version = 0;
        QPDF::encryption_method_e streams = QPDF::e_unknown, strings = QPDF::e_unknown, files = QPDF::e_unknown;
        if (pdf == nullptr || !pdf->isEncrypted(revision, permissions, version, streams, strings, files)) return nullptr;
        constexpr int kFirstVersionWithCryptFilters = 4;
        const bool clear = version >= kFirstVersionWithCryptFilters && streams == QPDF::e_none && strings == QPDF::e_none;
        return clear ? pdf : nullptr;
    } catch (const std::exception&) {
        return nullptr;  // the password's failure stands
    }
}

// Loads the structure, or records why it could not be.
void try_structure(brivo_pdf_doc& doc) {
    auto refused = [&](int status, std::string why) {
        doc.structure_status = status;
        doc.structure_problem = std::move(why);
    };
    try {
        std::shared_ptr<QPDF> pdf;
        try {
            pdf = process_structure(doc, false);
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() != qpdf_e_password) throw;
            pdf = structure_attachments_locked(doc);
            if (pdf == nullptr) throw;
            doc.attachments_locked = true;
        }
        if (pdf == nullptr) return refused(BRIVO_PDF_ERR_FILE, std::string("file non apribile: ") + std::strerror(errno));
        // Before any walk of qpdf's own, which recurses down the tree.
        const PageTree tree = count_page_tree(*pdf);
        doc.tree_pages = static_cast<int>(std::min<std::size_t>(tree.pages, INT_MAX));
        doc.tree_met_again = tree.met_again;
        // qpdf warns only about what it had to work around: a rebuilt
        // cross-reference table, an object that is not where it is said to be.
        doc.structure_repaired = pdf->anyWarnings();
        doc.structure = std::move(pdf);
    } catch (const Malformed& e) {
        doc.tree_refused = true;
        refused(BRIVO_PDF_ERR_FORMAT, e.what());
    } catch (const QPDFExc& e) {
        refused(qpdf_failure_status(e), e.what());
    } catch (const std::exception& e) {
        refused(BRIVO_PDF_ERR_FORMAT, e.what());
    }
}

}  // namespace

std::shared_ptr<QPDF> structure_of(brivo_pdf_doc& doc) {
    if (!doc.structure && doc.structure_status == BRIVO_PDF_OK) try_structure(doc);
    if (!doc.structure) throw StructureUnusable(doc.structure_status, doc.structure_problem);
    return doc.structure;
}

int load_structure(brivo_pdf_doc& doc) {
    if (!doc.structure && doc.structure_status == BRIVO_PDF_OK) try_structure(doc);
    return doc.structure ? succeed() : fail(doc.structure_status, doc.structure_problem);
}

std::shared_ptr<QPDF> importable_structure_of(brivo_pdf_doc& doc) {
    std::shared_ptr<QPDF> pdf = structure_of(doc);
    if (!doc.inherited_pushed) {
        if (doc.tree_met_again) {
            struct stat file {};
            untangle_page_tree(*pdf, ::fstat(doc.fd, &file) == 0 ? static_cast<std::size_t>(file.st_size) : 0);
        }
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
