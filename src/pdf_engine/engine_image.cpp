// Image pages: a JPEG embedded unchanged, or a flattened BGRA bitmap, placed on
// a new page at the end of a new document.
#include "engine_state.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using brivo::pdf_engine::fail;
using brivo::pdf_engine::succeed;

namespace {

// What the image dictionary needs to know of the JPEG. The sizes start at zero, which the caller
// refuses, as it does any component count but 1, 3 or 4.
struct JpegFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    bool adobe = false;  // an Adobe APP14 segment: 4-component data is stored inverted
};

// Reads the first frame header; JPEG data itself is never decoded here.
std::optional<JpegFrame> read_jpeg_frame(const Buffer& bytes) {
    const unsigned char* b = bytes.getBuffer();
    const size_t n = bytes.getSize();
    // A JPEG starts with the marker FF D8. The length test comes first so that the two bytes can
    // be read at all.
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) {
        return std::nullopt;
    }
    JpegFrame frame;
    size_t pos = 2;
    // Each turn needs four bytes, the marker and the length after it; a file that ends sooner has
    // no frame header.
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF) {
            return std::nullopt;
        }
        const unsigned char marker = b[pos + 1];
        // Markers may be padded with extra FF bytes. Moving on by one lets the last FF serve as
        // the marker's start.
        if (marker == 0xFF) {
            pos += 1;
            continue;
        }
        // These markers stand alone, with no length after them. Reading one would take the next
        // marker for a size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // The image's end or the start of its scan data: a frame header has to come before either,
        // and what follows is no longer a row of segments.
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;
        }
        // The length is big-endian and counts its own two bytes but not the marker: 00 11 is 17,
        // so the payload has 15 bytes. Less than 2 would make the subtraction below wrap round.
        const size_t length = (size_t{b[pos + 2]} << 8) | b[pos + 3];
        if (length < 2 || pos + 2 + length > n) {
            return std::nullopt;
        }
        const unsigned char* payload = b + pos + 4;
        const size_t payload_size = length - 2;
        // Only a segment ahead of the frame header is noticed, as the walk stops there.
        if (marker == 0xEE && payload_size >= 5 && std::memcmp(payload, "Adobe", 5) == 0) {
            frame.adobe = true;
        }
        // C0 to CF are frame headers except for three: C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding).
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
        if (sof) {
            if (payload_size < 6) {
                return std::nullopt;
            }
            // Height comes before width, after one byte of sample precision: 08 04 38 07 80 03 is
            // 1080 high, 1920 wide, with 3 components.
            frame.height = (uint32_t{payload[1]} << 8) | payload[2];
            frame.width = (uint32_t{payload[3]} << 8) | payload[4];
            frame.components = payload[5];
            return frame;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// The whole file behind `fd`, read once into the buffer the image stream
// keeps until the save: a document built from many photos holds each of them
// once, never a second copy on the way. Null when it cannot be read (errno set).
std::shared_ptr<Buffer> read_whole_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return nullptr;
    }
    // Only a regular file has a size that can be relied on for the buffer. No system call has
    // failed here, so errno is set by hand for the caller's message.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    auto out = std::make_shared<Buffer>(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < out->getSize()) {
        // Reads at an explicit offset, so the whole file is read wherever the descriptor stands,
        // and its position does not move.
        const ssize_t n = ::pread(fd, out->getBuffer() + got, out->getSize() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        if (n == 0) {
            break;  // cut short since it was measured: what is there is judged below
        }
        got += static_cast<size_t>(n);
    }
    if (got < out->getSize()) {
        auto shorter = std::make_shared<Buffer>(got);
        std::memcpy(shorter->getBuffer(), out->getBuffer(), got);
        return shorter;
    }
    return out;
}

// Fixed notation, because PDF numbers have no exponent form: 0.0000001 is written as 0.000000, not
// as 1e-07.
std::string number(double value) { return fmt::format("{:.6f}", value); }

bool finite_matrix(const double m[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(m[i])) {
            return false;
        }
    }
    return true;
}

// Appends a page of the given size that draws `image` through `matrix`.
void append_image_page(QPDF& pdf, QPDFObjectHandle image, double page_width, double page_height,
                       const double m[6]) {
    // An image fills the unit square, so the matrix alone gives its size and place: 200 0 0 100 50
    // 50 draws it 200 wide and 100 high from the point (50, 50).
    std::string content = fmt::format("q {} {} {} {} {} {} cm /Im0 Do Q\n", number(m[0]),
                                      number(m[1]), number(m[2]), number(m[3]), number(m[4]),
                                      number(m[5]));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, page_width, page_height)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    pdf.addPage(pdf.makeIndirectObject(page), false);
}

int check_page_arguments(brivo_pdf_doc* doc, double page_width, double page_height,
                         const double matrix[6]) {
    if (doc == nullptr || !doc->is_new) {
        return fail(doc == nullptr ? BRIVO_PDF_ERR_ARGUMENT : BRIVO_PDF_ERR_READ_ONLY,
                    "serve un documento nuovo");
    }
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes; infinity
    // passes that test and needs isfinite.
    if (matrix == nullptr || !finite_matrix(matrix) || !(page_width > 0) || !(page_height > 0) ||
        !std::isfinite(page_width) || !std::isfinite(page_height)) {
        return fail(BRIVO_PDF_ERR_ARGUMENT, "dimensioni della pagina non valide");
    }
    return BRIVO_PDF_OK;
}

}  // namespace

BRIVO_PDF_EXPORT int brivo_pdf_add_jpeg_page(brivo_pdf_doc* doc, int fd, double page_width,
                                             double page_height, const double matrix[6]) {
    if (int status = check_page_arguments(doc, page_width, page_height, matrix)) {
        return status;
    }
    return brivo::pdf_engine::guarded([&] {
        std::shared_ptr<Buffer> bytes = fd < 0 ? nullptr : read_whole_descriptor(fd);
        if (!bytes) {
            return fail(BRIVO_PDF_ERR_FILE, fd < 0 ? "descrittore non valido" : std::strerror(errno));
        }
        std::optional<JpegFrame> frame = read_jpeg_frame(*bytes);
        if (!frame || frame->width == 0 || frame->height == 0 ||
            (frame->components != 1 && frame->components != 3 && frame->components != 4)) {
            return fail(BRIVO_PDF_ERR_IMAGE, "JPEG non leggibile");
        }
        // The document is touched only from here on, so a file refused above leaves it without a
        // half-made image.
        QPDF& pdf = *doc->structure;
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(frame->width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(frame->height));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        const char* space = frame->components == 1   ? "/DeviceGray"
                            : frame->components == 3 ? "/DeviceRGB"
                                                     : "/DeviceCMYK";
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        // Turns each of the four channels round, so that a stored 255 is read as 0 ink.
        if (frame->components == 4 && frame->adobe) {
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        }
        // Stored as it is: already DCT-encoded, so the writer must not touch it.
        image.replaceStreamData(bytes, QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        append_image_page(pdf, image, page_width, page_height, matrix);
        return succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_add_bgra_page(brivo_pdf_doc* doc, const unsigned char* bgra,
                                             uint32_t width, uint32_t height, double page_width,
                                             double page_height, const double matrix[6]) {
    if (int status = check_page_arguments(doc, page_width, page_height, matrix)) {
        return status;
    }
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
    if (bgra == nullptr || width == 0 || height == 0 ||
        static_cast<uint64_t>(width) * height > 200'000'000u) {
        return fail(BRIVO_PDF_ERR_IMAGE, "immagine vuota o troppo grande");
    }
    return brivo::pdf_engine::guarded([&] {
        const size_t pixels = static_cast<size_t>(width) * height;
        std::string rgb(pixels * 3, '\0');
        // Swaps blue and red and drops alpha: 10 20 30 FF becomes 30 20 10. The rows must follow
        // each other without padding, four bytes for each pixel.
        for (size_t i = 0; i < pixels; ++i) {
            rgb[3 * i + 0] = static_cast<char>(bgra[4 * i + 2]);
            rgb[3 * i + 1] = static_cast<char>(bgra[4 * i + 1]);
            rgb[3 * i + 2] = static_cast<char>(bgra[4 * i + 0]);
        }
        QPDF& pdf = *doc->structure;
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        // Unfiltered here; the writer compresses it with Flate when saving.
        image.replaceStreamData(rgb, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        append_image_page(pdf, image, page_width, page_height, matrix);
        return succeed();
    });
}
