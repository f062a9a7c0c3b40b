// What every part of the engine shares: the document record, the per-thread
// last error, and the guard that turns a C++ failure into a status code.
#pragma once

#include "brivo_pdf.h"
#include "engine_form.h"

#include <poppler-document.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#define BRIVO_PDF_EXPORT extern "C" __attribute__((visibility("default")))

namespace brivo::pdf_engine {

// Runs `read`, which reads the `size` bytes mapped at `from`: false when it
// touched a page of them past the end of a file shortened meanwhile (SIGBUS).
// It stops there: what it was doing is left midway, whatever it held kept.
bool read_faultable(const char* from, std::size_t size, void (*read)(void*), void* context);

// An opened file mapped privately, read only, with bytes of ours after its
// end: poppler reads it in place, the file's pages from the page cache.
class AppendedMapping {
public:
    // Null when the file (as `file` describes it) cannot be mapped.
    static std::unique_ptr<AppendedMapping> map(int fd, const struct stat& file, std::string_view appended);
    ~AppendedMapping();
    AppendedMapping(const AppendedMapping&) = delete;
    AppendedMapping& operator=(const AppendedMapping&) = delete;

    const char* data() const { return base_; }
    std::size_t size() const { return size_; }
    // read_faultable over this mapping.
    template <typename Read>
    bool read_guarded(Read& read) const {
        return read_faultable(base_, mapped_, [](void* context) { (*static_cast<Read*>(context))(); }, &read);
    }
    // Drops the file's pages read so far from this process (they stay in the
    // page cache): the reader does not grow by what poppler has read.
    void release_read_pages() const;
    // Whether the file behind `fd` is no longer the one mapped: another size
    // or modification time.
    bool file_changed(int fd) const;

private:
    AppendedMapping() = default;
    char* base_ = nullptr;
    std::size_t mapped_ = 0;      // whole pages
    std::size_t size_ = 0;        // the file and our bytes
    std::size_t file_pages_ = 0;  // the file's whole pages, before any byte of ours
    off_t file_size_ = 0;         // as mapped
    timespec file_modified_{};
};

enum class SectionKind { Table, Stream };

// The file's last cross-reference section as poppler looks for it: the last
// "startxref" within the file's last 25,216 bytes (its search, 24 KiB in
// overlapping blocks of 1 KiB back from the end), and the offset it names.
// Past that poppler rebuilds the table from the objects.
struct LastSection {
    std::size_t keyword = 0;          // where "startxref" is
    std::size_t offset = 0;           // the offset it names, within the file
    std::size_t end = 0;              // past that offset's digits and the "%%EOF" line after them
    std::optional<SectionKind> kind;  // none: no section begins at `offset`
};
// None when there is no "startxref" there, or it names no offset within the file.
std::optional<LastSection> find_last_section(int fd, std::size_t file_size);

// The opened file for qpdf, which looks for "startxref" in the last 1,054
// bytes only and otherwise rebuilds its table: up to the end of the section
// poppler finds further back, whole otherwise. Null with errno on failure.
FILE* open_for_structure(int fd);

}  // namespace brivo::pdf_engine

struct brivo_pdf_doc {
    // Opened documents: poppler reads them; qpdf is loaded from `fd` when their
    // pages are counted or imported into a new document.
    int fd = -1;
    std::unique_ptr<poppler::document> reader;
    // What `reader` reads once its page count was mended, instead of `fd`; it
    // outlives `reader`.
    std::unique_ptr<brivo::pdf_engine::AppendedMapping> reader_bytes;
    std::shared_ptr<QPDF> structure;
    // Why there is no `structure` once loading it failed (PASSWORD: qpdf
    // needs one poppler did not; FORMAT: qpdf cannot read the file, or its
    // tree was refused; FILE), and qpdf's words. Reading goes on without it.
    int structure_status = BRIVO_PDF_OK;
    std::string structure_problem;
    bool tree_refused = false;        // Malformed: damaged for reading too
    int tree_pages = -1;              // the page tree's leaves, once counted
    bool tree_met_again = false;      // the tree lists a page or a node twice, or loops
    bool structure_repaired = false;  // qpdf warned while loading it: the file is damaged
    bool count_mend_tried = false;    // mend_page_count ran, whatever came of it
    bool changed_underneath = false;  // its file changed while read through `reader_bytes`: no page reads
    // poppler asked a password that qpdf opened the file without: no `reader`,
    // no page reads (FORMAT); its pages are counted and copied.
    bool reader_locked = false;
    bool inherited_pushed = false;    // pages carry their inherited attributes
    std::optional<bool> resources_shared;  // pages_share_resources, once asked
    // `structure` was loaded without the key of the attachments, which alone
    // are encrypted: its pages and strings are in clear, its attachments not.
    bool attachments_locked = false;

    // New documents: `structure` is the document being built. Sources whose
    // pages were imported stay open here, since qpdf reads their page data
    // only when the new document is saved.
    bool is_new = false;
    std::vector<std::shared_ptr<QPDF>> kept_sources;
    // The form of each of those sources as carried here, by the source's
    // qpdf id (engine_form.h).
    std::map<unsigned long long, brivo::pdf_engine::CarriedForm> carried_forms;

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

namespace brivo::pdf_engine {

// A document whose structure the engine refuses to walk: it is damaged (FORMAT).
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown once more for a document whose structure could not be loaded.
struct StructureUnusable : std::runtime_error {
    StructureUnusable(int status, const std::string& why) : std::runtime_error(why), status(status) {}
    int status;
};

// The limits of the walks below, checked before any library walk recurses.
// Documents use a handful of levels; the libraries' own recursion spends a
// stack frame or more per level.
inline constexpr std::size_t kMaxPageTreeDepth = 256;
inline constexpr std::size_t kMaxObjectDepth = 2000;

// The pages the page tree holds as poppler reads them, walked without
// recursion: each entry of each /Kids in order, a page or a node listed twice
// read twice, an entry naming one of its own ancestors skipped (a loop, cut
// where it closes). Malformed: a tree deeper than kMaxPageTreeDepth, or whose
// entries met again list more pages than the file has objects.
struct PageTree {
    std::size_t pages = 0;
    bool met_again = false;  // an entry was met twice: qpdf reads the tree otherwise
};
PageTree count_page_tree(QPDF& pdf);
// Gives qpdf the page tree of a document whose tree met an entry twice, in
// memory only: qpdf refuses a node met twice ("Loop detected"), and a page it
// meets twice it copies with what it inherits on its first path. A new root
// lists the pages once each time poppler reads them, in its order, each
// carrying what it inherits on its own path, a page read again a copy of its
// own. Malformed once those copies hold more keys together than
// `most_keys_copied`: a page listed again and again costs no more than the
// file's size.
void untangle_page_tree(QPDF& pdf, std::size_t most_keys_copied);
// A page that reaches an attachment its document keeps encrypted: copied
// without the key, the attachment would be its ciphertext (ATTACHMENT).
struct AttachmentLocked : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Malformed when the objects a page reaches (its /Parent aside, other pages
// not entered, as the copy of a page does) nest deeper than kMaxObjectDepth;
// with `attachments_locked`, AttachmentLocked when they hold an attachment
// (a filespec dictionary's /EF, an embedded file's stream). Objects in
// `seen` are not entered again, and those reached are added: qpdf copies an
// object of a source once for all the pages copied from it, so the pages of
// one copy share one `seen`, and a page listed many times costs its reach once.
void check_page_reach(QPDFObjectHandle page, std::set<QPDFObjGen>& seen, bool attachments_locked = false);

// Whether pages of `pdf` share a resources dictionary, or the fonts or the
// pictures of one: a page copied alone then brings those of the other pages
// along, used or not.
bool pages_share_resources(QPDF& pdf);
// Takes out of the resources of `page` (and of the forms it draws) the fonts
// and pictures that its content does not name, the dictionaries changed being
// its own copies. Left as they are where a content cannot be read, or names
// something its resources lack.
void keep_used_resources(QPDFObjectHandle page);

// Records `text` as the calling thread's last error and returns `status`.
int fail(int status, std::string text);
int succeed();

// The status of a qpdf failure: PASSWORD when it needs one, FORMAT otherwise.
int qpdf_failure_status(const QPDFExc& failure);

// Runs `body`, turning a refused structure or a qpdf failure into its status,
// any other exception into BRIVO_PDF_ERR_UNKNOWN, with its text.
template <typename Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const Malformed& e) {
        return fail(BRIVO_PDF_ERR_FORMAT, e.what());
    } catch (const AttachmentLocked& e) {
        return fail(BRIVO_PDF_ERR_ATTACHMENT, e.what());
    } catch (const StructureUnusable& e) {
        return fail(e.status, e.what());
    } catch (const QPDFExc& e) {
        return fail(qpdf_failure_status(e), e.what());
    } catch (const std::exception& e) {
        return fail(BRIVO_PDF_ERR_UNKNOWN, e.what());
    } catch (...) {
        return fail(BRIVO_PDF_ERR_UNKNOWN, "errore sconosciuto del motore PDF");
    }
}

// The qpdf view of an opened document, loaded on first use, its page tree
// checked. Tried once: StructureUnusable when it could not be loaded, then
// and on every later call.
std::shared_ptr<QPDF> structure_of(brivo_pdf_doc& doc);
// The same as a status: OK once loaded, else the document's structure_status
// (its text the calling thread's last error).
int load_structure(brivo_pdf_doc& doc);
// The same, its pages carrying what they inherit from the tree, for importing.
std::shared_ptr<QPDF> importable_structure_of(brivo_pdf_doc& doc);

// When the page tree holds more pages than poppler reads (its /Count says
// fewer), has `reader` read every page: once per document, at no cost that
// grows with the file (engine_count_mend.cpp). Left as it was when it cannot.
void mend_page_count(brivo_pdf_doc& doc);

// The last diagnostic poppler printed on this thread ("" when none).
std::string take_reader_diagnostic();

}  // namespace brivo::pdf_engine
