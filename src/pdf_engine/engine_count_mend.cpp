// The page-count mend. poppler reads no page past the root's /Count, and a
// page tree may hold more pages than its /Count says. The mend gives poppler
// the file as it is, mapped in place, followed by a small incremental update
// of our own: the tree's root again with /Count the number of pages the tree
// holds, and a cross-reference section for it whose /Prev is the file's last
// one, as poppler finds it (engine_file_end.cpp). The update is a few hundred
// bytes whatever the file's size, and the file's bytes are never copied:
// poppler reads them from the page cache (engine_mapping.cpp).
//
// The update takes the kind of the file's last section: a table after a
// table, a cross-reference stream after a stream. In an encrypted file
// (opened without a password: its user password is empty) the update holds
// nothing poppler decrypts: a cross-reference section never is, and a root
// holding a string is left alone. A damaged file (its last section not where
// "startxref" says, or qpdf had to work around something) gets a table:
// poppler rebuilds such a file's cross-references by scanning it whole, as it
// does without the update, and the update, last in the file, is what it finds
// last. That scan reads the mapping whole, so the reader holds the file while
// it runs: a damaged file past kMaxRebuiltFile is left alone.
//
// The mend is made at the first reading of a page past poppler's count, so
// counting pages and copying them into a new document (qpdf's work) never
// make it. (C++17: the fuzz harness builds the engine so.)
#include "engine_state.h"

#include <poppler-document.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivo::pdf_engine {

namespace {

// The most a damaged file may weigh for the mend: what poppler's scan of the
// mapping holds in the reader, well within the reader's memory limit.
constexpr std::size_t kMaxRebuiltFile = std::size_t{256} << 20;

// The trailer entries the update repeats: a section's trailer replaces the
// ones before it.
std::string trailer_entries(QPDFObjectHandle trailer, std::size_t size, std::optional<std::size_t> previous) {
    std::string entries = fmt::format("/Size {}", size);
    if (previous) entries += fmt::format(" /Prev {}", *previous);
    for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
        if (trailer.hasKey(key)) entries += fmt::format(" {} {}", key, trailer.getKey(key).unparse());
    }
    return entries;
}

void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The update appended after `file_size` bytes whose last section, at
// `previous` (none: not found), is of `kind`: `object` (number and generation
// of `body`) and a section of that kind that finds it.
std::string update_after(QPDF& pdf, std::size_t file_size, std::optional<std::size_t> previous, SectionKind kind,
                         QPDFObjGen object, const std::string& body) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    std::size_t size = 0;
    if (QPDFObjectHandle said = trailer.getKey("/Size"); said.isInteger() && said.getIntValue() > 0) {
        size = static_cast<std::size_t>(std::min<long long>(said.getIntValue(), INT_MAX));
    }
    size = std::max(size, static_cast<std::size_t>(object.getObj()) + 1);

    std::string update = "\n";
    const std::size_t object_offset = file_size + update.size();
    update += fmt::format("{} {} obj\n{}\nendobj\n", object.getObj(), object.getGen(), body);
    const std::size_t section_offset = file_size + update.size();
    if (kind == SectionKind::Table) {
        update += fmt::format("xref\n0 1\n0000000000 65535 f \n{} 1\n{:010} {:05} n \n", object.getObj(),
                              object_offset, object.getGen());
        update += fmt::format("trailer\n<< {} >>\n", trailer_entries(trailer, size, previous));
    } else {
        // The stream's own number is past every object's, whatever /Size says.
        const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
        if (!table.empty()) size = std::max(size, static_cast<std::size_t>(table.rbegin()->first.getObj()) + 1);
        const std::size_t stream_number = size;
        // Entries of 1 + 8 + 2 bytes: type 1 (in use), offset, generation; the
        // object's, then the stream's.
        std::string rows;
        rows += '\x01';
        put_big_endian(rows, object_offset, 8);
        put_big_endian(rows, static_cast<std::uint64_t>(object.getGen()), 2);
        rows += '\x01';
        put_big_endian(rows, section_offset, 8);
        put_big_endian(rows, 0, 2);
        update += fmt::format("{} 0 obj\n<< /Type /XRef /W [1 8 2] /Index [{} 1 {} 1] {} /Length {} >>\nstream\n",
                              stream_number, object.getObj(), stream_number,
                              trailer_entries(trailer, stream_number + 1, previous), rows.size());
        update += rows;
        update += "\nendstream\nendobj\n";
    }
    update += fmt::format("startxref\n{}\n%%EOF\n", section_offset);
    return update;
}

// Whether `object` holds a string, itself or within what it holds directly.
bool holds_a_string(QPDFObjectHandle object) {
    std::vector<QPDFObjectHandle> pending{object};
    while (!pending.empty()) {
        QPDFObjectHandle next = pending.back();
        pending.pop_back();
        if (next.isString()) return true;
        std::vector<QPDFObjectHandle> held;
        if (next.isDictionary()) {
            for (const std::string& key : next.getKeys()) held.push_back(next.getKey(key));
        } else if (next.isArray()) {
            held = next.getArrayAsVector();
        }
        for (QPDFObjectHandle& item : held) {
            if (!item.isIndirect()) pending.push_back(item);
        }
    }
    return false;
}

// The tree's root written again with the count of the tree's pages. None for
// a root inside the catalog, which poppler does not read at all, and for an
// encrypted file's root that holds a string: poppler decrypts the strings of
// every object, and ours would be in clear.
std::optional<std::pair<QPDFObjGen, std::string>> mended_root(QPDF& pdf, int pages) {
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    if (!tree.isIndirect() || !tree.isDictionary()) return std::nullopt;
    // A copy: the structure stays as the file has it for what qpdf does later.
    QPDFObjectHandle counted = tree.unsafeShallowCopy();
    if (pdf.isEncrypted() && holds_a_string(counted)) return std::nullopt;
    counted.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
    return std::pair{tree.getObjGen(), counted.unparse()};
}

enum class Outcome { Mended, Failed, LeftAlone };

#ifdef BRIVO_TEST_PROBE
// Test builds: BRIVO_TEST_PDF_COUNT_MENDS names a file that gets a line for
// each attempt ("mended", "failed", "left alone"); BRIVO_TEST_PDF_COUNT_MEND_FAILS
// makes every attempt fail at its end, as when poppler refuses the update.
void note_attempt(Outcome outcome) {
    const char* path = std::getenv("BRIVO_TEST_PDF_COUNT_MENDS");
    if (path == nullptr || *path == '\0') return;
    std::ofstream(path, std::ios::app) << (outcome == Outcome::Mended   ? "mended"
                                           : outcome == Outcome::Failed ? "failed"
                                                                        : "left alone")
                                       << '\n';
}
bool failing_by_request() {
    const char* text = std::getenv("BRIVO_TEST_PDF_COUNT_MEND_FAILS");
    return text != nullptr && *text != '\0';
}
#else
void note_attempt(Outcome) {}
bool failing_by_request() { return false; }
#endif

Outcome try_mend(brivo_pdf_doc& doc) {
    QPDF& pdf = *doc.structure;
    // Once pages were imported, the tree's root no longer holds what they
    // inherit (qpdf moved it into them), and poppler reads them from the file.
    if (doc.inherited_pushed) return Outcome::LeftAlone;
    struct stat info {};
    if (::fstat(doc.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return Outcome::LeftAlone;
    const auto file_size = static_cast<std::size_t>(info.st_size);
    const std::optional<LastSection> last = find_last_section(doc.fd, file_size);
    // No "startxref" where poppler looks for one: it rebuilds the table from
    // the objects, as it would without the update, whose section has no /Prev.
    const bool damaged = doc.structure_repaired || !last || !last->kind;
    if (damaged && file_size > kMaxRebuiltFile) return Outcome::LeftAlone;
    const SectionKind kind = damaged ? SectionKind::Table : *last->kind;
    std::optional<std::pair<QPDFObjGen, std::string>> object;
    std::string update;
    try {
        object = mended_root(pdf, doc.tree_pages);
        if (!object) return Outcome::LeftAlone;
        update = update_after(pdf, file_size, last ? std::optional<std::size_t>(last->offset) : std::nullopt, kind,
                              object->first, object->second);
    } catch (const std::exception&) {
        return Outcome::Failed;
    }
    // poppler counts the bytes it reads in an int.
    if (file_size + update.size() > static_cast<std::size_t>(INT_MAX)) return Outcome::LeftAlone;
    std::unique_ptr<AppendedMapping> bytes = AppendedMapping::map(doc.fd, info, update);
    if (!bytes) return Outcome::Failed;
    poppler::document* loaded = nullptr;
    int pages = 0;
    auto load = [&] {
        loaded = poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size()));
        pages = loaded != nullptr && !loaded->is_locked() ? loaded->pages() : 0;
    };
    // Stopped midway by a file shortened meanwhile, poppler's document is left
    // as it was then, never touched again.
    if (!bytes->read_guarded(load)) return Outcome::Failed;
    std::unique_ptr<poppler::document> mended(loaded);
    bytes->release_read_pages();
    if (!mended || pages != doc.tree_pages || failing_by_request()) return Outcome::Failed;
    doc.reader = std::move(mended);
    doc.reader_bytes = std::move(bytes);
    return Outcome::Mended;
}

}  // namespace

void mend_page_count(brivo_pdf_doc& doc) {
    if (doc.count_mend_tried || !doc.structure || !doc.reader || doc.tree_pages <= doc.reader->pages()) return;
    // Once per document: what failed once fails again.
    doc.count_mend_tried = true;
    const Outcome outcome = try_mend(doc);
    note_attempt(outcome);
}

}  // namespace brivo::pdf_engine
