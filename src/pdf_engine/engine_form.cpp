// The form of the pages copied into a new document, with qpdf's form helper.
#include "engine_form.h"

#include "engine_form_drawing.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>

#include <array>
#include <cstddef>
#include <exception>
#include <set>
#include <string>
#include <stdexcept>
#include <utility>

namespace brivo::pdf_engine {

namespace {

using Copies = std::map<QPDFObjGen, QPDFObjectHandle>;

// The annotations handed to the helper, which makes one copy of each: those
// that are objects of their own, as annotations must be, and not streams.
// Any other entry of /Annots stays as the page's copy has it.
bool handed_to_helper(QPDFObjectHandle annot) {
    return annot.isIndirect() && annot.isDictionary();
}

// Records the field tree the source widget `from` belongs to beside its copy
// `to`: up the parents of both side by side to the top field, then down the
// kids of both, so that every field and widget of the tree, those on pages not
// copied too, maps to its copy.
void map_tree(QPDFObjectHandle from, QPDFObjectHandle to, Copies& copies) {
    std::set<QPDFObjGen> seen;
    for (;;) {
        seen.insert(from.getObjGen());
        copies[from.getObjGen()] = to;
        QPDFObjectHandle from_parent = from.getKey("/Parent");
        QPDFObjectHandle to_parent = to.getKey("/Parent");
        if (!from_parent.isIndirect() || !from_parent.isDictionary() || !to_parent.isDictionary() ||
            seen.count(from_parent.getObjGen()) != 0) {
            break;
        }
        from = from_parent;
        to = to_parent;
    }
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> walk{{from, to}};
    std::set<QPDFObjGen> entered;
    while (!walk.empty()) {
        auto [field, copy] = walk.back();
        walk.pop_back();
        if (!entered.insert(field.getObjGen()).second) continue;
        QPDFObjectHandle kids = field.getKey("/Kids");
        QPDFObjectHandle copied_kids = copy.getKey("/Kids");
        if (!kids.isArray() || !copied_kids.isArray() || kids.getArrayNItems() != copied_kids.getArrayNItems()) {
            continue;
        }
        for (int i = 0; i < kids.getArrayNItems(); ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            QPDFObjectHandle copied_kid = copied_kids.getArrayItem(i);
            if (!kid.isIndirect() || !kid.isDictionary() || !copied_kid.isDictionary()) continue;
            copies[kid.getObjGen()] = copied_kid;
            walk.emplace_back(kid, copied_kid);
        }
    }
}

// The keys of a widget annotation, as against those of a field merged with it.
constexpr std::array kWidgetKeys{"/Type", "/Subtype", "/Rect", "/Contents", "/P",   "/NM", "/M",  "/F",
                                 "/AP",   "/AS",      "/Border", "/C",     "/StructParent", "/OC", "/AF",
                                 "/ca",   "/CA",      "/BM",   "/Lang",     "/H",   "/MK", "/A",  "/BS", "/PMD"};

// A widget that is its field too (it carries the field's name, or has no
// parent), which can show on one page only.
bool merged_with_field(QPDFObjectHandle widget) {
    return widget.hasKey("/T") || !widget.getKey("/Parent").isDictionary();
}

// Splits a field merged with its widget, so that it can have more: the field
// keeps its object, name, value and place in the form; its widget becomes its
// only kid, in its place on the page showing it (or among the annotations
// `pending` of the page being filled). Returns that widget.
QPDFObjectHandle split_from_field(QPDF& target, QPDFObjectHandle field, CarriedForm& carried,
                                  std::vector<QPDFObjectHandle>& pending) {
    QPDFObjectHandle widget = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
    for (const char* key : kWidgetKeys) {
        if (!field.hasKey(key)) continue;
        widget.replaceKey(key, field.getKey(key));
        field.removeKey(key);
    }
    // Viewers read a list box's scrolling from its widget (a field of its own
    // to them): kept on both.
    if (field.hasKey("/TI")) widget.replaceKey("/TI", field.getKey("/TI"));
    widget.replaceKey("/Parent", field);
    field.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{widget}));
    if (auto on = carried.placed.find(field.getObjGen()); on != carried.placed.end()) {
        QPDFObjectHandle page = on->second;
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            if (annots.getArrayItem(i).getObjGen() == field.getObjGen()) annots.setArrayItem(i, widget);
        }
        carried.placed.erase(on);
        carried.placed.emplace(widget.getObjGen(), page);
    }
    for (QPDFObjectHandle& annot : pending) {
        if (annot.getObjGen() == field.getObjGen()) annot = widget;
    }
    return widget;
}

// One more copy of an annotation already on a page, for another page showing
// it; a widget's copy joins the widgets of its field.
QPDFObjectHandle twin_of(QPDF& target, QPDFObjectHandle annot, bool field_widget) {
    QPDFObjectHandle twin = target.makeIndirectObject(annot.shallowCopy());
    twin.removeKey("/StructParent");
    if (field_widget) {
        QPDFObjectHandle kids = annot.getKey("/Parent").getKey("/Kids");
        if (kids.isArray()) kids.appendItem(twin);
    }
    return twin;
}

// qpdf's form helper makes each field and widget it copies a new object,
// with copies of all its direct values, from the copy of it that came with
// the page: a list's options would be held three times (the source's, the
// page's copy, the form's), a million of them near a gigabyte. While it
// copies, the fields' arrays of options and values stand aside, and after,
// the new fields take the page copy's arrays themselves.
class SharedArrays {
public:
    // Before the helper copies the field tree of `annot`, a widget of `source`
    // copied with its page into `target`.
    void set_aside(QPDF& target, QPDFObjectHandle annot) {
        std::set<QPDFObjGen> walked;
        for (QPDFObjectHandle node = annot; node.isIndirect() && node.isDictionary();
             node = node.getKey("/Parent")) {
            if (!walked.insert(node.getObjGen()).second || !nodes_.insert(node.getObjGen()).second) break;
            for (const char* key : kKeys) {
                QPDFObjectHandle value = node.getKey(key);
                if (!value.isArray() || value.isIndirect()) continue;
                QPDFObjectHandle copy = target.copyForeignObject(node);
                QPDFObjectHandle array = copy.getKey(key);
                if (!array.isArray() || array.isIndirect()) continue;
                // Where the array stands meanwhile: nothing the helper reads.
                QPDFObjectHandle place = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
                copy.replaceKey(key, place);
                aside_.emplace(place.getObjGen(), array);
                holders_.push_back(copy);
            }
        }
    }
    // After it, whether it copied or failed: the arrays back in the page's
    // copies, and in the new fields and widgets under `made`.
    void put_back(const std::vector<QPDFObjectHandle>& made) {
        if (aside_.empty()) return;
        for (QPDFObjectHandle& holder : holders_) put_back_into(holder);
        std::vector<QPDFObjectHandle> walk = made;
        std::set<QPDFObjGen> walked;
        while (!walk.empty()) {
            QPDFObjectHandle node = walk.back();
            walk.pop_back();
            if (!node.isDictionary() || (node.isIndirect() && !walked.insert(node.getObjGen()).second)) continue;
            put_back_into(node);
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (kids.isArray()) {
                for (int i = 0; i < kids.getArrayNItems(); ++i) walk.push_back(kids.getArrayItem(i));
            }
        }
    }

private:
    static constexpr std::array kKeys{"/Opt", "/I", "/V"};
    void put_back_into(QPDFObjectHandle node) {
        for (const char* key : kKeys) {
            QPDFObjectHandle value = node.getKey(key);
            if (!value.isIndirect()) continue;
            if (auto array = aside_.find(value.getObjGen()); array != aside_.end()) node.replaceKey(key, array->second);
        }
    }
    std::set<QPDFObjGen> nodes_;
    std::map<QPDFObjGen, QPDFObjectHandle> aside_;  // by the place standing for each array
    std::vector<QPDFObjectHandle> holders_;
};

void carry(QPDF& target, QPDFAcroFormDocumentHelper& to, QPDFAcroFormDocumentHelper& from, QPDF& source,
           const std::vector<QPDFObjectHandle>& originals, const std::vector<QPDFObjectHandle>& copies,
           CarriedForm& carried, std::vector<QPDFObjectHandle>& new_fields) {
    // The annotations the helper copies, of all the pages in one go: it copies
    // a field once per go, so that one shown on several pages stays one. Left
    // out: the widgets of fields copied by an earlier go, and an annotation
    // met again in this one, which take the copies already made.
    QPDFObjectHandle old_annots = QPDFObjectHandle::newArray();
    std::vector<bool> to_helper;
    std::set<QPDFObjGen> met;
    for (QPDFObjectHandle page : originals) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
            if (!handed_to_helper(annot)) continue;
            const bool handed = met.insert(annot.getObjGen()).second && carried.copies.count(annot.getObjGen()) == 0;
            to_helper.push_back(handed);
            if (handed) old_annots.appendItem(annot);
        }
    }
    std::vector<QPDFObjectHandle> new_annots;
    Copies fields_now;  // the field trees the helper copied in this go
    Copies annots_now;  // what it made of each annotation handed to it
    if (old_annots.getArrayNItems() > 0) {
        std::set<QPDFObjGen> old_fields;
        SharedArrays arrays;
        for (int i = 0; i < old_annots.getArrayNItems(); ++i) arrays.set_aside(target, old_annots.getArrayItem(i));
        auto put_back = [&] {
            std::vector<QPDFObjectHandle> made = new_fields;
            made.insert(made.end(), new_annots.begin(), new_annots.end());
            arrays.put_back(made);
        };
        try {
            to.transformAnnotations(old_annots, new_annots, new_fields, old_fields, QPDFMatrix(), &source, &from);
        } catch (...) {
            put_back();
            throw;
        }
        put_back();
        if (new_annots.size() != static_cast<std::size_t>(old_annots.getArrayNItems())) {
            throw std::runtime_error("annotazioni del modulo copiate in numero diverso");
        }
        for (std::size_t j = 0; j < new_annots.size(); ++j) {
            QPDFObjectHandle old_annot = old_annots.getArrayItem(static_cast<int>(j));
            annots_now[old_annot.getObjGen()] = new_annots[j];
            const bool widget = old_annot.getKey("/Subtype").isNameAndEquals("/Widget");
            if (widget && fields_now.count(old_annot.getObjGen()) == 0) map_tree(old_annot, new_annots[j], fields_now);
        }
    }
    CarriedForm after = carried;
    after.copies.insert(fields_now.begin(), fields_now.end());
    // Each page takes the copies of its own annotations, in their places.
    std::size_t next = 0;
    std::size_t decided = 0;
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
            const QPDFObjGen old_id = old_annot.getObjGen();
            auto field_copy = after.copies.find(old_id);
            const bool field_widget = field_copy != after.copies.end();
            QPDFObjectHandle annot;
            if (to_helper[decided++]) {
                annot = new_annots[next++];
            } else if (field_widget && after.placed.count(field_copy->second.getObjGen()) == 0) {
                // A widget copied with its field before its own page was.
                annot = field_copy->second;
            } else if (field_widget) {
                // A page shown again: its field shows on it once more.
                if (merged_with_field(field_copy->second)) {
                    field_copy->second = split_from_field(target, field_copy->second, after, own);
                }
                annot = twin_of(target, field_copy->second, true);
            } else {
                annot = twin_of(target, annots_now.at(old_id), false);
            }
            // The page it is on, where the source names one: a widget copied
            // along with a field of an earlier page, before its own page was,
            // names none.
            if (old_annot.hasKey("/P")) annot.replaceKey("/P", page);
            if (field_widget) after.placed[annot.getObjGen()] = page;
            own.push_back(annot);
        }
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(own));
    }
    to.addAndRenameFormFields(new_fields);
    after.need_appearances = from.getNeedAppearances();
    carried = std::move(after);
}

}  // namespace

void carry_form_fields(QPDF& target, QPDF& source, const std::vector<QPDFObjectHandle>& originals,
                       const std::vector<QPDFObjectHandle>& copies, CarriedForm& carried) {
    QPDFAcroFormDocumentHelper from(source);
    if (!from.hasAcroForm()) return;
    if (!carried.shown_read) {
        carried.shown_read = true;
        for (QPDFObjectHandle page : source.getAllPages()) {
            QPDFObjectHandle annots = page.getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (annot.isIndirect()) carried.shown.insert(annot.getObjGen());
            }
        }
    }
    QPDFAcroFormDocumentHelper to(target);
    std::vector<QPDFObjectHandle> before;
    for (QPDFObjectHandle page : copies) before.push_back(page.getKey("/Annots"));
    std::vector<QPDFObjectHandle> new_fields;
    try {
        carry(target, to, from, source, originals, copies, carried, new_fields);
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

void drop_unplaced_widgets(QPDF& target, const std::map<unsigned long long, CarriedForm>& carried) {
    // Nodes to take out, and the nodes whose /Kids (or the form whose
    // /Fields) held them.
    std::set<QPDFObjGen> dropped;
    std::vector<QPDFObjectHandle> holders;
    bool from_top = false;
    auto drop = [&](QPDFObjectHandle node) {
        if (!dropped.insert(node.getObjGen()).second) return;
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (parent.isDictionary()) holders.push_back(parent);
        else from_top = true;
    };
    for (const auto& [id, form] : carried) {
        for (const auto& [source, copy] : form.copies) {
            QPDFObjectHandle node = copy;
            if (form.shown.count(source) != 0 && node.isIndirect() &&
                node.getKey("/Subtype").isNameAndEquals("/Widget") && form.placed.count(node.getObjGen()) == 0) {
                drop(node);
            }
        }
    }
    if (dropped.empty()) return;
    // Each holder loses those of its kids, once; a field left without kids
    // goes too, from its own holder.
    std::set<QPDFObjGen> pruned;
    while (!holders.empty()) {
        QPDFObjectHandle holder = holders.back();
        holders.pop_back();
        if (!pruned.insert(holder.getObjGen()).second) continue;
        QPDFObjectHandle kids = holder.getKey("/Kids");
        if (!kids.isArray()) continue;
        std::vector<QPDFObjectHandle> kept;
        for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
            if (!kid.isIndirect() || dropped.count(kid.getObjGen()) == 0) kept.push_back(kid);
        }
        if (kept.size() == static_cast<std::size_t>(kids.getArrayNItems())) continue;
        holder.replaceKey("/Kids", QPDFObjectHandle::newArray(kept));
        if (kept.empty() && holder.isIndirect()) {
            drop(holder);
            QPDFObjectHandle parent = holder.getKey("/Parent");
            if (parent.isDictionary()) pruned.erase(parent.getObjGen());
        }
    }
    QPDFObjectHandle acroform = target.getRoot().getKey("/AcroForm");
    QPDFObjectHandle fields = acroform.isDictionary() ? acroform.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!from_top || !fields.isArray()) return;
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle field : fields.getArrayAsVector()) {
        if (!field.isIndirect() || dropped.count(field.getObjGen()) == 0) kept.push_back(field);
    }
    acroform.replaceKey("/Fields", QPDFObjectHandle::newArray(kept));
}

void settle_need_appearances(QPDF& target, std::map<unsigned long long, CarriedForm>& carried) {
    bool asked = false;
    std::map<QPDFObjGen, const CarriedForm*> source_of;
    for (const auto& [id, form] : carried) {
        if (form.need_appearances && !form.placed.empty()) asked = true;
        for (const QPDFObjGen& page : form.pages) source_of[page] = &form;
    }
    if (!asked) return;
    // Pages of one asking file alone: as it was.
    std::optional<std::pair<dev_t, ino_t>> file;
    bool one_file = true;
    for (const QPDFObjectHandle& page : target.getAllPages()) {
        auto from = source_of.find(page.getObjGen());
        if (from == source_of.end() || !from->second->need_appearances || !from->second->file ||
            (file && *file != *from->second->file)) {
            one_file = false;
            break;
        }
        file = from->second->file;
    }
    if (one_file) return;
    // Every widget of the forms that ask is drawn here as viewers draw it; one
    // whose drawing fails keeps its own.
    DrawingShare share;
    std::vector<std::pair<QPDFObjectHandle, WidgetAppearance>> drawings;
    for (const auto& [id, form] : carried) {
        if (!form.need_appearances) continue;
        for (const auto& [widget_id, page] : form.placed) {
            QPDFObjectHandle widget = target.getObjectByObjGen(widget_id);
            try {
                WidgetDrawing drawing = draw_widget(target, widget, share);
                if (drawing.appearance) drawings.emplace_back(widget, *drawing.appearance);
            } catch (const std::exception&) {
            }
        }
    }
    finish_fallback(share.fonts);
    for (const auto& [widget, drawing] : drawings) apply_drawing(widget, drawing);
    for (auto& [id, form] : carried) form.need_appearances = false;
    QPDFAcroFormDocumentHelper(target).setNeedAppearances(false);
}

}  // namespace brivo::pdf_engine
