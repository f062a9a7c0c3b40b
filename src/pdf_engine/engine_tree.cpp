// Walks of a document's structure that the engine makes itself, without
// recursion, before qpdf makes its own recursive ones: the page tree (its real
// page count, whatever /Count says, and the tree given to qpdf as poppler
// reads it when it loops or lists a page twice) and what a page to be copied
// reaches.
// A file can nest these as deep as its size allows; qpdf would follow them
// frame by frame until the stack ran out.
#include "engine_state.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <fmt/core.h>

#include <array>
#include <set>
#include <stdexcept>
#include <vector>

namespace brivo::pdf_engine {

namespace {

bool is_tree_node(QPDFObjectHandle& node) {
    if (!node.isDictionary() || !node.hasKey("/Kids") || !node.getKey("/Kids").isArray()) return false;
    QPDFObjectHandle type = node.getKey("/Type");
    return !(type.isName() && type.getName() == "/Page");
}

// What a dictionary, array or stream holds, in the order qpdf visits it.
std::vector<QPDFObjectHandle> children_of(QPDFObjectHandle object, bool top_page) {
    std::vector<QPDFObjectHandle> children;
    QPDFObjectHandle holder = object.isStream() ? object.getDict() : object;
    if (holder.isDictionary()) {
        for (const std::string& key : holder.getKeys()) {
            if (top_page && key == "/Parent") continue;
            children.push_back(holder.getKey(key));
        }
    } else if (holder.isArray()) {
        const int count = holder.getArrayNItems();
        children.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) children.push_back(holder.getArrayItem(i));
    }
    return children;
}

// The keys a page inherits from the nodes above it, as poppler reads them,
// and what a page inherits of each (a handle not initialised: nothing).
constexpr std::array<const char*, 4> kInheritable{"/MediaBox", "/CropBox", "/Resources", "/Rotate"};
using Inherited = std::array<QPDFObjectHandle, kInheritable.size()>;

// A node under way: its /Kids, the next entry, what it passes down.
struct TreeLevel {
    QPDFObjectHandle node;
    QPDFObjectHandle kids;
    int next;
    Inherited inherited;
};

// What `node` passes down to the pages below it: its own keys, else what it inherits.
Inherited passed_down(QPDFObjectHandle node, Inherited inherited) {
    for (std::size_t k = 0; k < kInheritable.size(); ++k) {
        if (node.hasKey(kInheritable[k])) inherited[k] = node.getKey(kInheritable[k]);
    }
    return inherited;
}

// Walks the tree under `root`, a node, as poppler reads it: every entry of
// every /Kids in order, a node listed twice walked each time, an entry that
// names one of its own ancestors skipped (the loop cut where it closes).
// Calls enter(node) on entering a node, before what it passes down is read,
// and visit(entry, inherited) for each page, in order. Without recursion.
// Whether an entry was met twice.
//
// Malformed past kMaxPageTreeDepth levels; and once entries met again have
// made the walk longer than the file has objects: the tree then lists more
// pages than poppler reads of it (none: it takes no /Count above the number
// of objects), and branches listed twice at each level would double the walk
// with each.
template <typename Enter, typename Visit>
bool walk_page_tree(QPDF& pdf, QPDFObjectHandle root, Enter&& enter, Visit&& visit) {
    std::set<QPDFObjGen> met;
    std::set<QPDFObjGen> ancestors;
    if (root.isIndirect()) {
        met.insert(root.getObjGen());
        ancestors.insert(root.getObjGen());
    }
    enter(root);
    const Inherited nothing;
    std::vector<TreeLevel> stack;
    stack.push_back(TreeLevel{root, root.getKey("/Kids"), 0, passed_down(root, nothing)});
    bool met_again = false;
    std::size_t entries = 0;
    std::size_t most = 0;  // once an entry was met again
    while (!stack.empty()) {
        TreeLevel& level = stack.back();
        if (level.next >= level.kids.getArrayNItems()) {
            if (level.node.isIndirect()) ancestors.erase(level.node.getObjGen());
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        if (kid.isIndirect() && !met.insert(kid.getObjGen()).second && !met_again) {
            met_again = true;
            most = pdf.getXRefTable().size();
        }
        ++entries;
        if (met_again && entries > most) {
            throw Malformed("albero delle pagine che ripete i suoi rami oltre gli oggetti del file");
        }
        if (kid.isIndirect() && ancestors.count(kid.getObjGen()) > 0) continue;
        // A kid that is not a dictionary is a page that cannot be read: counted,
        // so that the document is damaged rather than shorter.
        if (!is_tree_node(kid)) {
            visit(kid, level.inherited);
            continue;
        }
        if (stack.size() >= kMaxPageTreeDepth) {
            throw Malformed(fmt::format("albero delle pagine profondo più di {} livelli", kMaxPageTreeDepth));
        }
        enter(kid);
        Inherited inherited = passed_down(kid, level.inherited);
        if (kid.isIndirect()) ancestors.insert(kid.getObjGen());
        stack.push_back(TreeLevel{kid, kid.getKey("/Kids"), 0, std::move(inherited)});
    }
    return met_again;
}

}  // namespace

PageTree count_page_tree(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    // qpdf's reading, not the engine's refusal: poppler may find the tree where
    // qpdf did not (a catalog whose keys are not all names).
    if (!root.isDictionary()) throw std::runtime_error("documento senza albero delle pagine");
    if (!is_tree_node(root)) {
        QPDFObjectHandle type = root.getKey("/Type");
        return {type.isName() && type.getName() == "/Page" ? 1u : 0u, false};  // a lone page as the root
    }
    PageTree tree;
    tree.met_again = walk_page_tree(
        pdf, root, [](QPDFObjectHandle) {}, [&](QPDFObjectHandle, const Inherited&) { ++tree.pages; });
    return tree;
}

void untangle_page_tree(QPDF& pdf, std::size_t most_keys_copied) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    struct Reading {
        QPDFObjectHandle page;
        Inherited inherited;
    };
    std::vector<Reading> readings;
    std::set<QPDFObjGen> placed;
    std::size_t keys_copied = 0;
    walk_page_tree(
        pdf, root,
        [&](QPDFObjectHandle node) {
            // Shared by the pages below as one object, not copied into each.
            for (const char* key : kInheritable) {
                QPDFObjectHandle value = node.getKey(key);
                if (!value.isIndirect() && (value.isDictionary() || value.isArray())) {
                    node.replaceKey(key, pdf.makeIndirectObject(value));
                }
            }
        },
        [&](QPDFObjectHandle page, const Inherited& inherited) {
            // A page read again is a copy of its own, made before any page
            // takes what it inherits. Only its own keys are copied (and only
            // they are replaced below): what they hold stays shared.
            if (page.isIndirect() && page.isDictionary() && !placed.insert(page.getObjGen()).second) {
                keys_copied += page.getKeys().size();
                if (keys_copied > most_keys_copied) {
                    throw Malformed("albero delle pagine che ripete pagine più grandi del file");
                }
                page = pdf.makeIndirectObject(page.unsafeShallowCopy());
            }
            readings.push_back({page, inherited});
        });
    QPDFObjectHandle flat = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (Reading& reading : readings) {
        if (reading.page.isDictionary()) {
            for (std::size_t k = 0; k < kInheritable.size(); ++k) {
                if (!reading.page.hasKey(kInheritable[k]) && reading.inherited[k].isInitialized()) {
                    reading.page.replaceKey(kInheritable[k], reading.inherited[k]);
                }
            }
            reading.page.replaceKey("/Parent", flat);
        }
        kids.appendItem(reading.page);
    }
    flat.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    flat.replaceKey("/Kids", kids);
    flat.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(readings.size())));
    pdf.getRoot().replaceKey("/Pages", flat);
}

namespace {

bool is_attachment(QPDFObjectHandle object) {
    if (object.isStream()) {
        QPDFObjectHandle type = object.getDict().getKey("/Type");
        return type.isName() && type.getName() == "/EmbeddedFile";
    }
    return object.isDictionary() && object.hasKey("/EF");
}

}  // namespace

void check_page_reach(QPDFObjectHandle page, std::set<QPDFObjGen>& seen, bool attachments_locked) {
    struct Level {
        std::vector<QPDFObjectHandle> children;
        std::size_t next = 0;
    };
    if (page.isIndirect()) seen.insert(page.getObjGen());
    std::vector<Level> stack;
    stack.push_back({children_of(page, true), 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.children.size()) {
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle child = level.children[level.next++];
        if (child.isIndirect()) {
            if (!seen.insert(child.getObjGen()).second) continue;
            if (child.isPageObject()) continue;
        }
        if (!child.isDictionary() && !child.isArray() && !child.isStream()) continue;
        if (attachments_locked && is_attachment(child)) {
            throw AttachmentLocked("la pagina porta un allegato cifrato");
        }
        if (stack.size() >= kMaxObjectDepth) {
            throw Malformed(fmt::format("oggetti della pagina annidati per più di {} livelli", kMaxObjectDepth));
        }
        stack.push_back({children_of(child, false), 0});
    }
}

bool pages_share_resources(QPDF& pdf) {
    std::set<QPDFObjGen> met;
    auto met_before = [&](QPDFObjectHandle object) {
        return object.isIndirect() && !met.insert(object.getObjGen()).second;
    };
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (!resources.isDictionary()) continue;
        if (met_before(resources)) return true;
        for (const char* kind : {"/Font", "/XObject"}) {
            if (met_before(resources.getKey(kind))) return true;
        }
    }
    return false;
}

void keep_used_resources(QPDFObjectHandle page) {
    try {
        QPDFPageObjectHelper(page).removeUnreferencedResources();
    } catch (const std::exception&) {
        // The page keeps whatever the filter had not yet changed.
    }
}

}  // namespace brivo::pdf_engine
