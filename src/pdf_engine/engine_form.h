// Pages copied out of a form keep their fields: the document's /AcroForm is
// what holds the fields, and a page only holds their widgets.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brivo::pdf_engine {

// What a new document holds of one source's form, kept from one copy of its
// pages to the next: pages copied from one source, in one go or several, are
// one copy of it, and a field shown on several of them stays one field.
struct CarriedForm {
    // The source's file (device, inode), when it was read from one.
    std::optional<std::pair<dev_t, ino_t>> file;
    // The pages copied from the source (those taken out since may remain).
    std::set<QPDFObjGen> pages;
    bool need_appearances = false;  // the source asks viewers to draw its fields
    // The source's fields and widgets (by their numbers there) copied so far.
    std::map<QPDFObjGen, QPDFObjectHandle> copies;
    // The widget copies on a page of the new document, and that page.
    std::map<QPDFObjGen, QPDFObjectHandle> placed;
    // The source's annotations that one of its pages shows, read once.
    std::set<QPDFObjGen> shown;
    bool shown_read = false;
};

// Gives the pages just copied from `source` into `target` (copies[k] the copy
// of originals[k]) widgets of their own and the fields those belong to, added
// to the target's form under names that clash with none of its fields there,
// with the source's /DR fonts and its /NeedAppearances. A field whose widgets
// lie on several pages copied from the source, in this call or an earlier one
// (`carried`), stays one field; a page copied again gives the field one more
// widget. Nothing is done for a source without a form. When qpdf cannot copy
// the form, the pages are left as they were copied, and the form with no
// field of theirs.
void carry_form_fields(QPDF& target, QPDF& source, const std::vector<QPDFObjectHandle>& originals,
                       const std::vector<QPDFObjectHandle>& copies, CarriedForm& carried);

// Takes out of the target's form the widgets copied with their fields that a
// page of their source shows and no page of the target does (their pages were
// not copied), and the fields left without any: a field shown on every page
// of a long document comes with the widgets of the pages copied, not with all
// of them and their drawings. A widget its source shows on no page stays, as
// it was. For a document whose pages are all copied in: called when it is
// saved.
void drop_unplaced_widgets(QPDF& target, const std::map<unsigned long long, CarriedForm>& carried);

// /NeedAppearances belongs to the whole document: a viewer then draws every
// field from its value, dropping the appearances a source drew itself. The
// flag stays only where every page comes from one file asking for it (a form
// combined with itself, pages extracted from it), as that file was. Any
// other output holding fields of a source that asks has every widget of
// those sources drawn here as viewers draw them (engine_form_drawing.h), as
// well as can be where that is not known, and the flag off: every page then
// shows at least what its source shows.
void settle_need_appearances(QPDF& target, std::map<unsigned long long, CarriedForm>& carried);

}  // namespace brivo::pdf_engine
