// Building new documents with qpdf: a new empty document, imported pages (and
// their form fields, engine_form.cpp), deleted pages, saving through the
// caller's write callback.
#include "engine_form.h"
#include "engine_state.h"

#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

using brivo::pdf_engine::fail;
using brivo::pdf_engine::succeed;

namespace {

// Thrown inside the save when the caller's callback refuses a block.
struct CallbackRefused : std::runtime_error {
    // The text reaches the caller as the error message, through what() in brivo_pdf_save.
    CallbackRefused() : std::runtime_error("scrittura rifiutata") {}
};

int not_new(const brivo_pdf_doc* doc) {
    if (doc == nullptr) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "documento assente");
    }
    return brivo::pdf_engine::fail(BRIVO_PDF_ERR_READ_ONLY, "il documento non è nuovo: non si modifica");
}

}  // namespace

// *out is cleared before anything is built, so a failure leaves null there and not an old pointer.
// The unique_ptr frees the document if qpdf throws; release() hands it to the caller only once it
// is complete.
BRIVO_PDF_EXPORT int brivo_pdf_new_document(brivo_pdf_doc** out) {
    return brivo::pdf_engine::guarded([&] {
        if (out == nullptr) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        }
        *out = nullptr;
        auto doc = std::make_unique<brivo_pdf_doc>();
        doc->is_new = true;
        // Shared ownership, because a document that imports pages from this one keeps the same
        // pointer in its kept_sources.
        doc->structure = std::make_shared<QPDF>();
        doc->structure->setSuppressWarnings(true);
        doc->structure->emptyPDF();
        *out = doc.release();
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_import_pages(brivo_pdf_doc* dest, brivo_pdf_doc* source,
                                            const int* indexes, size_t count, int insert_at) {
    if (dest == nullptr || !dest->is_new) {
        return not_new(dest);
    }
    if (source == nullptr || source == dest || (count > 0 && indexes == nullptr)) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    }
    QPDF& target = *dest->structure;
    const size_t before = target.getAllPages().size();
    // A position equal to the page count is allowed and means the end: with 3 pages, 0 to 3 are
    // valid.
    if (insert_at < 0 || static_cast<size_t>(insert_at) > before) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "posizione di inserimento fuori dal documento");
    }
    // Declared outside the guarded block so that the rollback can still see which pages were added
    // before a failure.
    std::vector<QPDFObjectHandle> added;
    int status = brivo::pdf_engine::guarded([&] {
        std::shared_ptr<QPDF> from =
            source->is_new ? source->structure : brivo::pdf_engine::importable_structure_of(*source);
        const std::vector<QPDFObjectHandle> pages = from->getAllPages();
        // Every index is checked before any page is filtered or copied.
        for (size_t k = 0; k < count; ++k) {
            if (indexes[k] < 0 || static_cast<size_t>(indexes[k]) >= pages.size()) {
                return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, fmt::format("pagina {} non presente", indexes[k] + 1));
            }
        }
        // qpdf copies a page by following what it reaches, recursively.
        if (!source->is_new) {
            // One set serves all the pages, so an object that several of them reach is walked only
            // once.
            std::set<QPDFObjGen> reached;
            for (size_t k = 0; k < count; ++k) {
                brivo::pdf_engine::check_page_reach(pages[static_cast<size_t>(indexes[k])], reached,
                                                    source->attachments_locked);
            }
        }
        // Some of a source's pages, sharing resources with the others: each
        // brings only the fonts and pictures it shows.
        if (!source->is_new && count < pages.size()) {
            // The answer is remembered in the source, so later imports from it do not scan its
            // pages again.
            if (!source->resources_shared) source->resources_shared = brivo::pdf_engine::pages_share_resources(*from);
            if (*source->resources_shared) {
                // An index may be listed more than once; its page is filtered only the first time.
                std::set<int> filtered;
                for (size_t k = 0; k < count; ++k) {
                    if (filtered.insert(indexes[k]).second) {
                        // This works on the source's own page object, so it has to come before the
                        // copies are made below.
                        brivo::pdf_engine::keep_used_resources(pages[static_cast<size_t>(indexes[k])]);
                    }
                }
            }
        }
        // The position moves on with k, so the pages land in the order of indexes: two pages
        // inserted at 1 take positions 1 and 2, and the old page 1 becomes page 3.
        for (size_t k = 0; k < count; ++k) {
            const size_t position = static_cast<size_t>(insert_at) + k;
            const std::vector<QPDFObjectHandle>& now = target.getAllPages();
            // addPageAt needs an existing page to insert before, so a position at the end goes
            // through addPage instead.
            if (position >= now.size()) {
                target.addPage(pages[static_cast<size_t>(indexes[k])], false);
                // Read back from the target because qpdf copies a page that belongs to another
                // document; the handle passed in still names the source's page. The rollback and
                // the form fields need the copy.
                added.push_back(target.getAllPages().back());
            } else {
                target.addPageAt(pages[static_cast<size_t>(indexes[k])], true, now[position]);
                added.push_back(target.getAllPages()[position]);
            }
        }
        // Runs parallel to added: originals[k] is the source page that added[k] was copied from.
        std::vector<QPDFObjectHandle> originals;
        for (size_t k = 0; k < count; ++k) originals.push_back(pages[static_cast<size_t>(indexes[k])]);
        // Keyed by the source structure's id, so repeated imports from one source gather in a
        // single record.
        brivo::pdf_engine::CarriedForm& carried = dest->carried_forms[from->getUniqueId()];
        // Which file the pages come from: a form combined with itself is one.
        struct stat file {};
        // Device and inode identify the file even when it was opened twice. If fstat fails, the
        // record's file is left as it was.
        if (!source->is_new && fstat(source->fd, &file) == 0) carried.file = std::pair{file.st_dev, file.st_ino};
        for (const QPDFObjectHandle& page : added) carried.pages.insert(page.getObjGen());
        brivo::pdf_engine::carry_form_fields(target, *from, originals, added, carried);
        // qpdf may read the data of copied streams from their source only when the document is
        // written, so the source must live until then. It is kept once, however many imports use
        // it.
        if (std::find(dest->kept_sources.begin(), dest->kept_sources.end(), from) ==
            dest->kept_sources.end()) {
            dest->kept_sources.push_back(from);
        }
        return brivo::pdf_engine::succeed();
    });
    if (status != BRIVO_PDF_OK) {
        // All or nothing: take back what this call added.
        std::string why = brivo_pdf_last_error();
        // A removal that fails is ignored so that the others are still tried, and the caller gets
        // the first error, copied beforehand.
        for (auto& page : added) {
            try {
                target.removePage(page);
            } catch (...) {
            }
        }
        return brivo::pdf_engine::fail(status, why);
    }
    return status;
}

// Later pages move down by one index. The carried_forms records are not touched here;
// brivo_pdf_save hands them to drop_unplaced_widgets before writing.
BRIVO_PDF_EXPORT int brivo_pdf_delete_page(brivo_pdf_doc* doc, int index) {
    if (doc == nullptr || !doc->is_new) {
        return not_new(doc);
    }
    return brivo::pdf_engine::guarded([&] {
        const auto& pages = doc->structure->getAllPages();
        if (index < 0 || static_cast<size_t>(index) >= pages.size()) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, fmt::format("pagina {} non presente", index + 1));
        }
        doc->structure->removePage(pages[static_cast<size_t>(index)]);
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_save(brivo_pdf_doc* doc, int version, brivo_pdf_write_fn write,
                                    void* context) {
    if (doc == nullptr || !doc->is_new) {
        return not_new(doc);
    }
    if (write == nullptr || version < 10 || version > 20) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    }
    // Has its own handlers instead of guarded() so that a refusal by the callback gets its own
    // status. CallbackRefused must be caught first, since it is also a std::exception.
    try {
        Pl_Function sink("brivo-pdf save", nullptr, [&](unsigned char const* data, size_t size) {
            // Empty blocks are not passed on. Any return value but 1 counts as a refusal, and the
            // exception is what stops the writer midway; blocks already delivered stay with the
            // caller.
            if (size > 0 && write(context, data, size) != 1) {
                throw CallbackRefused();
            }
        });
        // Both form steps come before the writer starts, so that what they change in the structure
        // is in the saved file.
        brivo::pdf_engine::drop_unplaced_widgets(*doc->structure, doc->carried_forms);
        brivo::pdf_engine::settle_need_appearances(*doc->structure, doc->carried_forms);
        QPDFWriter writer(*doc->structure);
        writer.setOutputPipeline(&sink);
        // The version is ten times the major number plus the minor: 17 gives "1.7" and 20 gives
        // "2.0".
        writer.forcePDFVersion(fmt::format("{}.{}", version / 10, version % 10));
        writer.write();
        return brivo::pdf_engine::succeed();
    } catch (const CallbackRefused& e) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_WRITE, e.what());
    } catch (const std::exception& e) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_UNKNOWN, e.what());
    } catch (...) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_UNKNOWN, "salvataggio non riuscito");
    }
}
