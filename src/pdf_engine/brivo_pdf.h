/* The PDF engine: libbrivo-pdf.so, a shared library in the resources folder.
 *
 * The program never links it. It is loaded at run time with dlopen and every
 * function below is looked up by name (see extract/pdf_engine.h), so a missing
 * or broken engine is an error the user sees, not a program that will not start.
 *
 * Reading (page count, page size, text per page, rendering) is done by poppler;
 * building new documents (importing pages, image pages, text pages, saving) by
 * qpdf.
 *
 * Conventions:
 *  - Every function returning int returns BRIVO_PDF_OK or one of the error
 *    codes; brivo_pdf_last_error() then describes the failure (per thread,
 *    valid until the thread's next engine call).
 *  - The engine is not thread-safe. The caller serialises every call with one
 *    process-wide lock, held for a single call, never across two.
 *  - Page indexes count from 0. Sizes are PDF points (1/72 inch) of the page
 *    as displayed, its rotation applied.
 */
#ifndef BRIVO_PDF_H
#define BRIVO_PDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bumped whenever a signature below changes; the loader refuses another value. */
#define BRIVO_PDF_ABI_VERSION 3

/* The codes mirror the classic PDF engine error numbers where they exist
 * (file 2, format 3, password 4, security 5, page 6), so the callers' rules
 * read the same. */
enum brivo_pdf_status {
    BRIVO_PDF_OK = 0,
    BRIVO_PDF_ERR_UNKNOWN = 1,     /* any failure without a better code */
    BRIVO_PDF_ERR_FILE = 2,        /* the file cannot be read */
    BRIVO_PDF_ERR_FORMAT = 3,      /* not a PDF, or damaged beyond repair */
    BRIVO_PDF_ERR_PASSWORD = 4,    /* a password is needed to open it */
    BRIVO_PDF_ERR_SECURITY = 5,    /* an encryption the engine does not handle */
    BRIVO_PDF_ERR_PAGE = 6,        /* no such page, or the page cannot be loaded */
    BRIVO_PDF_ERR_ARGUMENT = 7,    /* a null handle, a bad size, a wrong buffer length */
    BRIVO_PDF_ERR_WRITE = 8,       /* the save callback refused a block */
    BRIVO_PDF_ERR_IMAGE = 9,       /* an image that cannot become a page */
    BRIVO_PDF_ERR_READ_ONLY = 10,  /* a write operation on an opened (read) document */
    BRIVO_PDF_ERR_ENCODING = 11,   /* text holding a character the font's encoding lacks */
    BRIVO_PDF_ERR_ATTACHMENT = 12  /* a page carries an attachment encrypted apart */
};

/* An open document: either read from a file (brivo_pdf_open_fd) or new and
 * empty (brivo_pdf_new_document). Only new documents can be changed and saved. */
typedef struct brivo_pdf_doc brivo_pdf_doc;

/* Receives the saved file block by block; returns 1 when the whole block was
 * taken, 0 to make the save fail. */
typedef int (*brivo_pdf_write_fn)(void* context, const void* data, size_t size);

/* ---- library ------------------------------------------------------------ */

int brivo_pdf_abi_version(void);
/* Once per process, before any other call but brivo_pdf_abi_version. */
int brivo_pdf_init(void);
/* Text of the calling thread's last failure (never NULL, "" after a success). */
const char* brivo_pdf_last_error(void);
/* Frees memory the engine handed out (page texts). */
void brivo_pdf_free(void* memory);

/* ---- reading ------------------------------------------------------------ */

/* Opens the PDF behind `fd`, a descriptor open for reading, with poppler; no
 * password.
 * The engine keeps its own duplicate: the caller may close `fd` at once.
 * A file poppler asks a password for that qpdf opens without one (poppler
 * reads its encryption otherwise) opens all the same: its pages are counted
 * and copied, and reading one fails with FORMAT. A file poppler reads as if
 * it were in clear, its encryption being one poppler does not handle, is
 * loaded by qpdf at once (brivo_pdf_load_structure): PASSWORD when qpdf needs
 * one.
 * Errors: FILE, FORMAT, PASSWORD, SECURITY. */
int brivo_pdf_open_fd(int fd, brivo_pdf_doc** out);
void brivo_pdf_close(brivo_pdf_doc* doc);

/* The pages the page tree holds, whatever its /Count says; once counted, each
 * of them can be read by the calls below. A file shortened or rewritten while
 * its pages are read may fail them all from then on, with error PAGE.
 * Counting loads the document's structure (see brivo_pdf_load_structure);
 * without it the pages are those poppler reads. Errors: FORMAT (a page tree
 * the engine refuses to walk), or the structure's error when poppler reads no
 * page either. */
int brivo_pdf_page_count(const brivo_pdf_doc* doc, int* count);
/* Loads the opened document's structure with qpdf, which importing its pages
 * needs and reading does not. Tried once; later calls answer the same. A file
 * whose attachments alone are encrypted loads without their password: its
 * pages are in clear, and those that carry no attachment can be copied.
 * Errors: PASSWORD (qpdf needs a password poppler did not), FORMAT (qpdf
 * cannot read the file, or its page tree is one the engine refuses), FILE. OK
 * for a new document. */
int brivo_pdf_load_structure(brivo_pdf_doc* doc);
/* Width and height in points, as the page reports them (a zero or odd size is
 * the caller's to handle). Error PAGE for a missing index. */
int brivo_pdf_page_size(const brivo_pdf_doc* doc, int index, double* width, double* height);
/* All text of the page in reading order, UTF-8 with LF between lines and no
 * line end after the last line. `*text` (free with brivo_pdf_free) is
 * NUL-terminated; `*size` excludes the NUL. Error PAGE for a missing index. */
int brivo_pdf_page_text(const brivo_pdf_doc* doc, int index, char** text, size_t* size);
/* Renders the whole page, unrotated beyond its own rotation, stretched to
 * exactly width x height pixels, on opaque white, annotations and form fields
 * drawn. `rgba` must hold exactly width * height * 4 bytes: rows top to bottom,
 * each width * 4 bytes, red, green, blue, alpha (alpha 255). */
int brivo_pdf_render_rgba(const brivo_pdf_doc* doc, int index, uint32_t width, uint32_t height,
                          unsigned char* rgba, size_t rgba_size);

/* ---- building a new document ------------------------------------------- */

int brivo_pdf_new_document(brivo_pdf_doc** out);
/* Copies the source pages with the given indexes, in that order, into `dest`
 * before the page now at `insert_at` (its page count appends). The form
 * fields their widgets belong to come along into `dest`'s form, renamed where
 * a name is already taken there (pages whose form qpdf cannot copy come
 * without it). The pages copied from one source, by this call and earlier
 * ones, are one copy of it: a field shown on several of them stays one field,
 * and a page copied again shows its fields once more. All or nothing: on failure `dest` is left as it was. The
 * source must stay open until `dest` has been saved or closed: its page data
 * is read at saving.
 * Errors: PAGE, ATTACHMENT (a page reaches an attachment of a file whose
 * attachments alone are encrypted: without their password it would be copied
 * unreadable), and those of the source's structure (brivo_pdf_load_structure). */
int brivo_pdf_import_pages(brivo_pdf_doc* dest, brivo_pdf_doc* source, const int* indexes,
                           size_t count, int insert_at);
int brivo_pdf_delete_page(brivo_pdf_doc* doc, int index);
/* Appends a page of page_width x page_height points showing a JPEG embedded
 * unchanged (read whole from `fd`, which the caller keeps), placed by the
 * matrix a b c d e f that maps the image's unit square onto the page. */
int brivo_pdf_add_jpeg_page(brivo_pdf_doc* doc, int fd, double page_width, double page_height,
                            const double matrix[6]);
/* The same for an opaque image given as width * height pixels of 4 bytes in
 * the order blue, green, red, alpha (alpha ignored), rows of width * 4 bytes. */
int brivo_pdf_add_bgra_page(brivo_pdf_doc* doc, const unsigned char* bgra, uint32_t width,
                            uint32_t height, double page_width, double page_height,
                            const double matrix[6]);

/* ---- text pages --------------------------------------------------------- */
/* A text page is drawn with the standard Type 1 fonts "Helvetica",
 * "Helvetica-Bold" and "Courier", named, not embedded, in WinAnsiEncoding.
 * Runs of text are collected per page and become its content stream only when
 * brivo_pdf_generate_content is called, so that a page is written in one go. */

/* Appends an empty page of page_width x page_height points; `*index` receives its index. */
int brivo_pdf_add_text_page(brivo_pdf_doc* doc, double page_width, double page_height, int* index);
/* Adds one run of text to the page at `index`: `font` one of the three names
 * above, `font_size` in points, `matrix` the text matrix a b c d e f (with
 * 1 0 0 1 x y the run starts at x, y on its baseline). The text is `size` bytes
 * of UTF-8, or `count` UTF-16 code units; it is encoded to WinAnsi, and a
 * character WinAnsi lacks fails with ENCODING naming it (nothing is replaced).
 * Errors: ARGUMENT (unknown font, bad size, text that is not UTF-8 or UTF-16),
 * ENCODING, PAGE. */
int brivo_pdf_add_text_utf8(brivo_pdf_doc* doc, int index, const char* font, double font_size,
                            const double matrix[6], const char* text, size_t size);
int brivo_pdf_add_text_utf16(brivo_pdf_doc* doc, int index, const char* font, double font_size,
                             const double matrix[6], const uint16_t* text, size_t count);
/* Writes the page's content stream and font resources from the runs added so
 * far, replacing what the page showed before. */
int brivo_pdf_generate_content(brivo_pdf_doc* doc, int index);

/* Writes a new document as a PDF file of the given version (17 = 1.7). When
 * it holds fields of a source that asks viewers to draw them
 * (/NeedAppearances) and any page that is not that file's own, those fields
 * are drawn here (in a font embedded for the purpose where theirs lacks
 * letters) and the flag is left off: a viewer honouring it would redraw
 * every source's fields. */
int brivo_pdf_save(brivo_pdf_doc* doc, int version, brivo_pdf_write_fn write, void* context);

#ifdef __cplusplus
}
#endif

#endif /* BRIVO_PDF_H */
