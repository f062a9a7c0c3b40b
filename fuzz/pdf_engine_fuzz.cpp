// The PDF engine in this process: open, the page tree's count, the first
// pages' sizes and texts, a small render, and the copy of the first page
// into a new document beside a text page, saved to nowhere: the fields of a
// form that asks viewers to draw them are drawn there. A crash here is one the reader process
// would have; a timeout is a page the reader's time limit stops.
#include "brivo_pdf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool initialised = [] { return brivo_pdf_init() == BRIVO_PDF_OK; }();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz.pdf", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    brivo_pdf_doc* doc = nullptr;
    if (brivo_pdf_open_fd(fd, &doc) == BRIVO_PDF_OK) {
        int count = 0;
        if (brivo_pdf_page_count(doc, &count) == BRIVO_PDF_OK) {
            for (int i = 0; i < count && i < 2; ++i) {
                double width = 0, height = 0;
                brivo_pdf_page_size(doc, i, &width, &height);
                char* text = nullptr;
                std::size_t length = 0;
                if (brivo_pdf_page_text(doc, i, &text, &length) == BRIVO_PDF_OK) brivo_pdf_free(text);
            }
            if (count > 0) {
                std::vector<unsigned char> pixels(32 * 32 * 4);
                brivo_pdf_render_rgba(doc, 0, 32, 32, pixels.data(), pixels.size());
                brivo_pdf_doc* made = nullptr;
                if (brivo_pdf_new_document(&made) == BRIVO_PDF_OK) {
                    const int first = 0;
                    int text_page = 0;
                    if (brivo_pdf_import_pages(made, doc, &first, 1, 0) == BRIVO_PDF_OK &&
                        brivo_pdf_add_text_page(made, 100, 100, &text_page) == BRIVO_PDF_OK) {
                        brivo_pdf_save(made, 17, [](void*, const void*, size_t) { return 1; }, nullptr);
                    }
                    brivo_pdf_close(made);
                }
            }
        }
        brivo_pdf_close(doc);
    }
    ::close(fd);
    return 0;
}
