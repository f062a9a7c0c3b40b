// Reading: open, page count, page size, text per page, rendering. All poppler.
#include "engine_state.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using brivo::pdf_engine::fail;
using brivo::pdf_engine::succeed;

namespace {

// poppler opens files by name; the descriptor's /proc entry is a name for the
// very file the caller opened, even if it was renamed or replaced since.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int page_failure(const brivo_pdf_doc* doc, int index) {
    if (doc == nullptr || !doc->reader) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "documento non aperto in lettura");
    }
    return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, "pagina " + std::to_string(index + 1) + " non caricabile");
}

int changed_while_read() {
    return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, "il file è cambiato durante la lettura");
}

// Once a page call is over, the mapped file's pages it read leave the reader.
struct ReadPagesReleased {
    const brivo_pdf_doc* doc;
    ~ReadPagesReleased() {
        if (doc != nullptr && doc->reader_bytes) doc->reader_bytes->release_read_pages();
    }
};

// Runs `read` on page `index` and answers its status. A page past poppler's
// count but within the page tree is read once the count is mended; only
// reading needs that, so counting and importing never mend. A mended
// document reads the file mapped in place: once the file is shortened or
// rewritten meanwhile, none of its pages reads again.
template <typename Read>
int read_page(const brivo_pdf_doc* doc, int index, Read&& read) {
    if (doc != nullptr && doc->changed_underneath) return changed_while_read();
    if (doc != nullptr && doc->reader_locked) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_FORMAT, "il lettore chiede una password che il file non chiede");
    }
    if (doc == nullptr || !doc->reader || index < 0) return page_failure(doc, index);
    auto& opened = const_cast<brivo_pdf_doc&>(*doc);
    if (index >= opened.reader->pages() && index < opened.tree_pages) brivo::pdf_engine::mend_page_count(opened);
    int status = BRIVO_PDF_OK;
    auto page_read = [&] {
        std::unique_ptr<poppler::page> page;
        if (index < opened.reader->pages()) page.reset(opened.reader->create_page(index));
        status = page ? read(*page) : page_failure(doc, index);
    };
    const brivo::pdf_engine::AppendedMapping* bytes = opened.reader_bytes.get();
    if (bytes == nullptr) {
        page_read();
        return status;
    }
    ReadPagesReleased released{doc};
    if (!bytes->read_guarded(page_read)) {
        // Stopped midway: poppler's document is left as it was then, never
        // touched again, not even to be destroyed.
        static_cast<void>(opened.reader.release());
        opened.changed_underneath = true;
        return changed_while_read();
    }
    if (bytes->file_changed(opened.fd)) {
        opened.reader.reset();
        opened.changed_underneath = true;
        return changed_while_read();
    }
    return status;
}

bool quarter_turned(const poppler::page& page) {
    auto o = page.orientation();
    return o == poppler::page::landscape || o == poppler::page::seascape;
}

// Size as displayed: the crop box, turned by the page's own rotation.
void displayed_size(const poppler::page& page, double* width, double* height) {
    poppler::rectf box = page.page_rect(poppler::crop_box);
    double w = box.width();
    double h = box.height();
    if (quarter_turned(page)) {
        std::swap(w, h);
    }
    *width = w;
    *height = h;
}

// A page's text ends with line ends of its own; the callers separate pages
// themselves, so none is kept at the end.
void trim_trailing_breaks(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\f')) {
        text.pop_back();
    }
}

}  // namespace

BRIVO_PDF_EXPORT int brivo_pdf_open_fd(int fd, brivo_pdf_doc** out) {
    return brivo::pdf_engine::guarded([&] {
        if (out == nullptr || fd < 0) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        }
        *out = nullptr;
        auto doc = std::make_unique<brivo_pdf_doc>();
        doc->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (doc->fd < 0) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_FILE, std::strerror(errno));
        }
        // Make sure the name poppler will open works before blaming the file.
        std::string name = descriptor_path(doc->fd);
        int probe = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_FILE, std::strerror(errno));
        }
        char first = 0;
        ssize_t got = ::pread(probe, &first, 1, 0);
        int read_errno = errno;
        ::close(probe);
        if (got < 0) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_FILE, std::strerror(read_errno));
        }
        brivo::pdf_engine::take_reader_diagnostic();
        doc->reader.reset(poppler::document::load_from_file(name));
        if (!doc->reader) {
            std::string why = brivo::pdf_engine::take_reader_diagnostic();
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_FORMAT, why.empty() ? "PDF non leggibile" : why);
        }
        if (doc->reader->is_locked()) {
            // poppler may ask a password the file does not need: an encryption
            // dictionary it reads otherwise than qpdf (a /Length misspelled,
            // which it takes for a 40-bit key). Opened by qpdf without one, the
            // file's pages can be counted and copied, not read.
            doc->reader.reset();
            if (brivo::pdf_engine::load_structure(*doc) != BRIVO_PDF_OK) {
                return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PASSWORD, "serve una password");
            }
            doc->reader_locked = true;
        } else if (!doc->reader->is_encrypted() &&
                   brivo::pdf_engine::load_structure(*doc) == BRIVO_PDF_ERR_PASSWORD) {
            // poppler reads a file whose encryption it does not handle (crypt
            // filters of two names, /V 4 with /R 3) as if it were in clear: its
            // pages would be ciphertext, blank or broken. qpdf handles it, and
            // needs the password (a file whose attachments alone are
            // encrypted loads without it).
            doc->reader.reset();
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PASSWORD, "serve una password");
        }
        *out = doc.release();
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_page_count(const brivo_pdf_doc* doc, int* count) {
    return brivo::pdf_engine::guarded([&] {
        if (doc == nullptr || count == nullptr) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        }
        if (doc->is_new) {
            *count = static_cast<int>(doc->structure->getAllPages().size());
            return brivo::pdf_engine::succeed();
        }
        // What the page tree holds, not what its /Count claims: the structure
        // is a cache of the document, loaded on the first count. Reading needs
        // poppler alone: without a structure its own count holds, unless the
        // tree is one the engine refuses or poppler has no page either.
        auto& opened = const_cast<brivo_pdf_doc&>(*doc);
        const int structure = brivo::pdf_engine::load_structure(opened);
        if (structure == BRIVO_PDF_OK) {
            *count = doc->tree_pages;
        } else if (doc->tree_refused || !doc->reader || doc->reader->pages() <= 0) {
            return structure;
        } else {
            *count = doc->reader->pages();
        }
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_load_structure(brivo_pdf_doc* doc) {
    return brivo::pdf_engine::guarded([&] {
        if (doc == nullptr) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        if (doc->is_new) return brivo::pdf_engine::succeed();
        return brivo::pdf_engine::load_structure(*doc);
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_page_size(const brivo_pdf_doc* doc, int index, double* width,
                                         double* height) {
    return brivo::pdf_engine::guarded([&] {
        if (width == nullptr || height == nullptr) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        }
        return read_page(doc, index, [&](const poppler::page& page) {
            displayed_size(page, width, height);
            return brivo::pdf_engine::succeed();
        });
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_page_text(const brivo_pdf_doc* doc, int index, char** text,
                                         size_t* size) {
    return brivo::pdf_engine::guarded([&] {
        if (text == nullptr || size == nullptr) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
        }
        *text = nullptr;
        *size = 0;
        std::string utf8;
        const int status = read_page(doc, index, [&](const poppler::page& page) {
            poppler::byte_array bytes =
                page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            utf8.assign(bytes.begin(), bytes.end());
            return brivo::pdf_engine::succeed();
        });
        if (status != BRIVO_PDF_OK) {
            return status;
        }
        trim_trailing_breaks(utf8);
        char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
        if (copy == nullptr) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_UNKNOWN, "memoria esaurita");
        }
        std::memcpy(copy, utf8.data(), utf8.size());
        copy[utf8.size()] = '\0';
        *text = copy;
        *size = utf8.size();
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_render_rgba(const brivo_pdf_doc* doc, int index, uint32_t width,
                                           uint32_t height, unsigned char* rgba,
                                           size_t rgba_size) {
    return brivo::pdf_engine::guarded([&] {
        if (rgba == nullptr || width == 0 || height == 0 || width > 32768 || height > 32768 ||
            rgba_size != static_cast<size_t>(width) * height * 4) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "dimensioni del buffer non valide");
        }
        poppler::image image;
        const int status = read_page(doc, index, [&](const poppler::page& page) {
            double page_width = 0;
            double page_height = 0;
            displayed_size(page, &page_width, &page_height);
            if (!(page_width > 0) || !(page_height > 0)) {
                return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, "pagina senza dimensioni");
            }
            // Resolutions that stretch the page onto exactly width x height pixels.
            double xres = width * 72.0 / page_width;
            double yres = height * 72.0 / page_height;

            poppler::page_renderer renderer;
            renderer.set_paper_color(0xffffffffu);
            renderer.set_render_hints(poppler::page_renderer::antialiasing |
                                      poppler::page_renderer::text_antialiasing);
            renderer.set_image_format(poppler::image::format_argb32);
            image = renderer.render_page(&page, xres, yres, 0, 0, static_cast<int>(width),
                                         static_cast<int>(height));
            return brivo::pdf_engine::succeed();
        });
        if (status != BRIVO_PDF_OK) {
            return status;
        }
        if (!image.is_valid() || image.format() != poppler::image::format_argb32) {
            return brivo::pdf_engine::fail(BRIVO_PDF_ERR_UNKNOWN, "il motore non ha prodotto l'immagine");
        }
        // White first: a rounding on poppler's side may leave the slice a pixel short.
        std::memset(rgba, 0xff, rgba_size);
        const uint32_t rows = std::min<uint32_t>(height, static_cast<uint32_t>(image.height()));
        const uint32_t cols = std::min<uint32_t>(width, static_cast<uint32_t>(image.width()));
        const char* data = image.const_data();
        for (uint32_t y = 0; y < rows; ++y) {
            // argb32 is one native 32-bit word per pixel: B, G, R, A in memory here.
            const auto* src = reinterpret_cast<const unsigned char*>(data + static_cast<size_t>(y) *
                                                                                image.bytes_per_row());
            unsigned char* dst = rgba + static_cast<size_t>(y) * width * 4;
            for (uint32_t x = 0; x < cols; ++x) {
                dst[4 * x + 0] = src[4 * x + 2];
                dst[4 * x + 1] = src[4 * x + 1];
                dst[4 * x + 2] = src[4 * x + 0];
                dst[4 * x + 3] = 255;
            }
        }
        return brivo::pdf_engine::succeed();
    });
}
