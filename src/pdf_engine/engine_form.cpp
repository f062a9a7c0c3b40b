// The form of the pages copied into a new document, with qpdf's form helper.
#include "engine_form.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>

#include <cstddef>
#include <exception>
#include <set>
#include <stdexcept>

namespace brivo::pdf_engine {

namespace {

// The annotations handed to the helper, which makes one copy of each: those
// that are objects of their own, as annotations must be, and not streams.
// Any other entry of /Annots stays as the page's copy has it.
bool handed_to_helper(QPDFObjectHandle annot) {
    return annot.isIndirect() && annot.isDictionary();
}

void carry(QPDFAcroFormDocumentHelper& to, QPDFAcroFormDocumentHelper& from, QPDF& source,
           const std::vector<QPDFObjectHandle>& originals, const std::vector<QPDFObjectHandle>& copies,
           std::vector<QPDFObjectHandle>& new_fields) {
    // The annotations of all the pages in one go: the helper copies a field
    // once per go, so that one shown on several pages stays one.
    QPDFObjectHandle old_annots = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle page : originals) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
            if (handed_to_helper(annot)) old_annots.appendItem(annot);
        }
    }
    if (old_annots.getArrayNItems() == 0) return;
    std::vector<QPDFObjectHandle> new_annots;
    std::set<QPDFObjGen> old_fields;
    to.transformAnnotations(old_annots, new_annots, new_fields, old_fields, QPDFMatrix(), &source, &from);
    if (new_annots.size() != static_cast<std::size_t>(old_annots.getArrayNItems())) {
        throw std::runtime_error("annotazioni del modulo copiate in numero diverso");
    }
    // Each page takes the copies of its own annotations, in their places.
    std::size_t next = 0;
    for (std::size_t k = 0; k < originals.size(); ++k) {
        QPDFObjectHandle original = originals[k];
        QPDFObjectHandle page = copies[k];
        QPDFObjectHandle annots = original.getKey("/Annots");
        if (!annots.isArray()) continue;
        QPDFObjectHandle as_copied = page.getKey("/Annots");
        std::vector<QPDFObjectHandle> own;
        const int count = annots.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle old_annot = annots.getArrayItem(i);
            if (!handed_to_helper(old_annot)) {
                own.push_back(as_copied.getArrayItem(i));
                continue;
            }
            QPDFObjectHandle annot = new_annots[next++];
            // The page it is on, where the source names one: a widget copied
            // along with a field of an earlier page, before its own page was,
            // names none.
            if (old_annot.hasKey("/P")) annot.replaceKey("/P", page);
            own.push_back(annot);
        }
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(own));
    }
    to.addAndRenameFormFields(new_fields);
}

}  // namespace

void carry_form_fields(QPDF& target, QPDF& source, const std::vector<QPDFObjectHandle>& originals,
                       const std::vector<QPDFObjectHandle>& copies) {
    QPDFAcroFormDocumentHelper from(source);
    if (!from.hasAcroForm()) return;
    QPDFAcroFormDocumentHelper to(target);
    std::vector<QPDFObjectHandle> before;
    for (QPDFObjectHandle page : copies) before.push_back(page.getKey("/Annots"));
    std::vector<QPDFObjectHandle> new_fields;
    try {
        carry(to, from, source, originals, copies, new_fields);
    } catch (const std::exception&) {
        // The pages as they were copied: their widgets are those of the page
        // copy, their fields not in the form.
        for (std::size_t k = 0; k < copies.size(); ++k) {
            QPDFObjectHandle page = copies[k];
            page.replaceKey("/Annots", before[k]);
        }
        std::set<QPDFObjGen> added;
        for (const QPDFObjectHandle& field : new_fields) added.insert(field.getObjGen());
        try {
            to.removeFormFields(added);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace brivo::pdf_engine
