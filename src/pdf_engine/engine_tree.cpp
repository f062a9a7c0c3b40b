// Walks of a document's structure that the engine makes itself, without
// recursion, before qpdf makes its own recursive ones: the page tree (its real
// page count, whatever /Count says) and what a page to be copied reaches.
// A file can nest these as deep as its size allows; qpdf would follow them
// frame by frame until the stack ran out.
#include "engine_state.h"

#include <fmt/core.h>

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

}  // namespace

std::size_t count_page_tree(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    // qpdf's reading, not the engine's refusal: poppler may find the tree where
    // qpdf did not (a catalog whose keys are not all names).
    if (!root.isDictionary()) throw std::runtime_error("documento senza albero delle pagine");
    struct Level {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::set<QPDFObjGen> seen;
    if (root.isIndirect()) seen.insert(root.getObjGen());
    if (!is_tree_node(root)) {
        QPDFObjectHandle type = root.getKey("/Type");
        return type.isName() && type.getName() == "/Page" ? 1 : 0;  // a lone page as the root
    }
    std::vector<Level> stack{{root.getKey("/Kids"), 0}};
    std::size_t pages = 0;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.kids.getArrayNItems()) {
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) {
            throw Malformed("albero delle pagine con un ciclo");
        }
        // A kid that is not a dictionary is a page that cannot be read: counted,
        // so that the document is damaged rather than shorter.
        if (!is_tree_node(kid)) {
            ++pages;
            continue;
        }
        if (stack.size() >= kMaxPageTreeDepth) {
            throw Malformed(fmt::format("albero delle pagine profondo più di {} livelli", kMaxPageTreeDepth));
        }
        stack.push_back({kid.getKey("/Kids"), 0});
    }
    return pages;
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

void check_page_reach(QPDFObjectHandle page, bool attachments_locked) {
    struct Level {
        std::vector<QPDFObjectHandle> children;
        std::size_t next = 0;
    };
    std::set<QPDFObjGen> seen;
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

}  // namespace brivo::pdf_engine
