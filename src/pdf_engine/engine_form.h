// Pages copied out of a form keep their fields: the document's /AcroForm is
// what holds the fields, and a page only holds their widgets.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace brivo::pdf_engine {

// Gives the pages just copied from `source` into `target` (copies[k] the copy
// of originals[k]) widgets of their own and the fields those belong to, added
// to the target's form under names that clash with none of its fields there,
// with the source's /DR fonts and its /NeedAppearances. A field whose widgets
// lie on several of these pages stays one field. Nothing is done for a source
// without a form. When qpdf cannot copy the form, the pages are left as they
// were copied, and the form with no field of theirs.
void carry_form_fields(QPDF& target, QPDF& source, const std::vector<QPDFObjectHandle>& originals,
                       const std::vector<QPDFObjectHandle>& copies);

}  // namespace brivo::pdf_engine
