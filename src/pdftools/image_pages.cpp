/*
 * Turns one JPEG or PNG into one page of an open PDF document. Both add functions return nothing
 * on success and otherwise a sentence saying why the file was left out. They check the size stated
 * in the header, then have the whole file checked, and add the page last. A JPEG is handed over as
 * it is, so its Exif orientation is expressed in the placement matrix; a PNG is decoded, laid on
 * white and handed over as pixels. place_image computes page size and matrix for both.
 */
#include "pdftools/image_pages.h"

#include "common/fileops.h"
#include "extract/picture_check.h"
#include "common/log.h"
#include "common/text.h"
#include "pdftools/pdf_error.h"
#include "pdftools/pdf_inputs.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brivo::pdftools {
namespace {

constexpr TextPair kNotJpeg{"non è un JPEG leggibile", "it's not a readable JPEG"};
constexpr TextPair kTooBig{"è troppo grande", "it's too big"};
constexpr TextPair kNotPng{"non è un PNG leggibile ({})", "it's not a readable PNG ({})"};
constexpr TextPair kUnusable{"immagine non utilizzabile ({})", "the image can't be used ({})"};

// Page sides and margin share one unit. kMargins is the sum of two opposite margins, so an image
// that fills a direction keeps 18 on each side.
constexpr float kShortSide = 595.28f;
constexpr float kLongSide = 841.89f;
constexpr float kMargins = 36.0f;
constexpr std::size_t kReadChunk = 8192;
// Counted in bytes at 4 per pixel, so a PNG above 50,000,000 pixels is refused even if
// kMaxImagePixels would let it through.
constexpr std::uint64_t kPngDecodeLimit = 200'000'000;

// The bytes 01 12 give 0x0112 in big-endian order and 0x1201 in little-endian. The caller must
// have checked that the bytes exist; read32 asks the same for four.
std::uint16_t read16(const std::uint8_t* p, bool little) {
    return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t read32(const std::uint8_t* p, bool little) {
    return little ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                     (std::uint32_t{p[3]} << 24))
                  : ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                     std::uint32_t{p[3]});
}

// The orientation tag of an Exif payload's first directory, when there is one.
std::optional<std::uint16_t> exif_orientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return std::nullopt;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return std::nullopt;
    // Offsets count from the start of the TIFF data, not of the JPEG. Held in 64 bits, an offset
    // near 0xFFFFFFFF cannot wrap around in the bounds checks below.
    const std::uint64_t dir = read32(tiff.data() + 4, little);
    if (dir + 2 > tiff.size()) return std::nullopt;
    const std::uint16_t count = read16(tiff.data() + dir, little);
    if (count == 0) return std::nullopt;
    for (std::uint64_t k = 0; k < count; ++k) {
        // Entries are 12 bytes long and follow the 2-byte count: with the directory at 8 they
        // start at 10, 22, 34. The tag is at the start of an entry and its value 8 bytes in.
        const std::uint64_t entry = dir + 2 + 12 * k;
        if (entry + 2 > tiff.size()) continue;
        if (read16(tiff.data() + entry, little) != 0x0112) continue;
        if (entry + 10 <= tiff.size()) return read16(tiff.data() + entry + 8, little);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string system_text(int error) { return IoError::from_errno(error).text(); }

}  // namespace

// Walks the marker segments up to the first frame header and returns its size with the orientation
// met so far, 1 if there was none. Exif data placed after the frame header is therefore not seen.
// Nothing is returned when the structure breaks or no frame header turns up.
std::optional<JpegInfo> jpeg_exif_orientation(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 6 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    std::uint16_t orientation = 1;
    std::size_t pos = 2;
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[pos + 1];
        // These markers stand alone, with no length field; reading one would jump to a wrong
        // position.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // 0xFF may be repeated as padding before a marker. Moving one byte lets the second 0xFF of
        // FF FF E1 start the marker.
        if (marker == 0xFF) {
            pos += 1;
            continue;
        }
        // The length counts its own two bytes: 16 means a payload of 14 and a next segment at pos
        // + 18. Below 2, the subtraction for the payload size would wrap around.
        const std::size_t length = (std::size_t{b[pos + 2]} << 8) | b[pos + 3];
        const std::size_t next = pos + 2 + length;
        if (length < 2 || next > n) return std::nullopt;
        const auto payload = b.subspan(pos + 4, length - 2);
        // Image data or the end of the image before any frame header leaves the size unknown.
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        // C4, C8 and CC lie in the frame range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The payload starts with one precision byte, then height, then width, always
            // big-endian whatever the Exif byte order.
            if (payload.size() < 5) return std::nullopt;
            return JpegInfo{read16(payload.data() + 3, false), read16(payload.data() + 1, false), orientation};
        }
        if (marker == 0xE1 && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            // An Exif segment without the tag leaves an orientation found earlier in place.
            if (auto found = exif_orientation(payload.subspan(6))) orientation = *found;
        }
        pos = next;
    }
    return std::nullopt;
}

// The mirroring comes before the turn, the order in which place_image applies them. 1 and values
// outside 2 to 8 get the default.
ImageTurn turn_of_orientation(std::uint16_t orientation) {
    switch (orientation) {
        case 2: return {Rotation::None, true};
        case 3: return {Rotation::Cw180, false};
        case 4: return {Rotation::Cw180, true};  // mirrored top to bottom
        case 5: return {Rotation::Cw270, true};  // across the diagonal from the top left
        case 6: return {Rotation::Cw90, false};
        case 7: return {Rotation::Cw90, true};  // across the diagonal from the top right
        case 8: return {Rotation::Cw270, false};
        default: return {};
    }
}

// Takes the size as seen after the turn, with neither side zero. A 4000 x 3000 image gets a
// landscape page and the scale min(805.89 / 4000, 559.28 / 3000) = 0.1864, so it covers about
// 745.7 x 559.28 with its corner at (48.1, 18). Small images are enlarged by the same rule, and a
// square one gets a portrait page.
ImagePlacement place_image(std::uint32_t width, std::uint32_t height, Rotation rotation, bool mirrored) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const bool landscape = W > H;
    const float pw = landscape ? kLongSide : kShortSide;
    const float ph = landscape ? kShortSide : kLongSide;
    const float scale = std::min((pw - kMargins) / W, (ph - kMargins) / H);
    const float dw = scale * W, dh = scale * H;
    const float x = (pw - dw) / 2, y = (ph - dh) / 2;
    std::array<float, 6> m{};
    // The matrix sends the unit square's (u, v) to (m0 u + m2 v + m4, m1 u + m3 v + m5), with y
    // pointing up. For Cw90 the bottom left corner (0, 0) lands at the top left (x, y + dh). The
    // last two numbers bring the turned square back into the same rectangle.
    switch (rotation) {
        case Rotation::None: m = {dw, 0, 0, dh, x, y}; break;
        case Rotation::Cw90: m = {0, -dh, dw, 0, x, y + dh}; break;
        case Rotation::Cw180: m = {-dw, 0, 0, -dh, x + dw, y + dh}; break;
        case Rotation::Cw270: m = {0, dh, -dw, 0, x + dw, y}; break;
    }
    // Mirrored, the image's unit square is flipped left to right before it is
    // turned: (u, v) goes where (1 - u, v) went.
    if (mirrored) m = {-m[0], -m[1], m[2], m[3], m[4] + m[0], m[5] + m[1]};
    ImagePlacement placement{pw, ph, {}};
    for (std::size_t i = 0; i < 6; ++i) placement.matrix[i] = static_cast<double>(m[i]);
    return placement;
}

// Needs just the first 24 bytes: signature (8), chunk length (4), "IHDR" (4), width (4), height
// (4). It opens the path itself, so a descriptor the caller already holds keeps its position. A
// zero side is returned as read; add_png_input refuses it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(const std::string& path) {
    auto fd = open_regular_input(path);
    if (!fd) return std::nullopt;
    FileHandle file(*fd);
    std::uint8_t head[24];
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked, so it repeats until the header is full; a shorter
    // file ends in no size.
    while (got < sizeof head) {
        const auto n = fileops::read(file.get(), head + got, sizeof head - got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return std::nullopt;
    return std::pair{read32(head + 16, false), read32(head + 20, false)};
}

std::optional<std::string> add_jpeg_input(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& path) {
    auto fd = open_regular_input(path);
    if (!fd) return fd.error().code == EINVAL ? kNotJpeg.str() : fd.error().text();
    FileHandle file(*fd);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const auto n = fileops::read(file.get(), chunk, sizeof chunk);
        if (n < 0) return system_text(errno);
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const auto info = jpeg_exif_orientation(bytes);
    if (!info) return kNotJpeg.str();
    const std::uint64_t pixels = std::uint64_t{info->width} * info->height;
    if (pixels > kMaxImagePixels || pixels == 0) return kTooBig.str();
    // Embedded unchanged, so decoded once here: headers without their scan
    // data, or a file cut short, would become a blank page.
    if (auto whole = extract::check_jpeg_complete(bytes, kMaxImagePixels); !whole) {
        log_warn(kPdfToolsLog, "strumenti PDF: JPEG non usato: {}", whole.error().detail);
        return whole.error().kind == extract::PictureRefusal::Kind::TooBig ? kTooBig.str() : kNotJpeg.str();
    }
    const ImageTurn turn = turn_of_orientation(info->orientation);
    // A quarter turn swaps the sides: a 4000 x 3000 photo with orientation 6 is placed as 3000 x
    // 4000, on a portrait page.
    const bool turned = turn.rotation == Rotation::Cw90 || turn.rotation == Rotation::Cw270;
    const auto placement = place_image(turned ? info->height : info->width, turned ? info->width : info->height,
                                       turn.rotation, turn.mirrored);
    // The engine reads the file again through the descriptor and stores the bytes unchanged.
    if (auto added = engine.add_jpeg_page(doc, file.get(), placement.page_width, placement.page_height,
                                          placement.matrix);
        !added)
        return fill(kUnusable, added.error().message);
    return std::nullopt;
}

namespace {

// A loader has to be closed before its last reference goes. This covers the early returns of
// decode_png; after a successful close there, the second one does nothing.
struct PixbufLoader {
    GdkPixbufLoader* loader = nullptr;
    ~PixbufLoader() {
        if (loader) {
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
    }
};

// Takes over the error and frees it, so the message is copied first and the pointer must not be
// used afterwards.
std::string gerror_text(GError* error) {
    std::string text = error && error->message ? error->message : "errore sconosciuto";
    if (error) g_error_free(error);
    return text;
}

// Decodes the PNG behind `fd`, fed in 8 KiB reads; the pixbuf or the detail. The
// caller has already refused, from the header alone, what the limits do not allow.
std::expected<GdkPixbuf*, std::string> decode_png(int fd, std::uint32_t width, std::uint32_t height) {
    PixbufLoader holder;
    GError* error = nullptr;
    holder.loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!holder.loader) return std::unexpected(gerror_text(error));
    std::uint8_t chunk[kReadChunk];
    // Without the chunks the loader would inflate and keep for nothing (text,
    // profiles): they can ask for gigabytes from a small file.
    extract::PngPixelChunks pixel_chunks;
    std::vector<std::uint8_t> kept;
    for (;;) {
        const auto n = fileops::read(fd, chunk, sizeof chunk);
        if (n < 0) return std::unexpected(system_text(errno));
        if (n == 0) break;
        pixel_chunks.feed({chunk, static_cast<std::size_t>(n)}, kept);
        // A read can consist wholly of dropped chunks, and then there is nothing to pass on.
        if (!kept.empty() && !gdk_pixbuf_loader_write(holder.loader, kept.data(), kept.size(), &error))
            return std::unexpected(gerror_text(error));
    }
    // Closing tells the loader that the data has ended, so decoding errors can still surface here.
    if (!gdk_pixbuf_loader_close(holder.loader, &error)) return std::unexpected(gerror_text(error));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(holder.loader);
    // The caller sizes its buffer and loops from the header's width and height; a smaller pixbuf
    // would make it read past the pixels.
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != static_cast<int>(width) ||
        gdk_pixbuf_get_height(pixbuf) != static_cast<int>(height))
        return std::unexpected(std::string("immagine incompleta"));
    // The pixbuf belongs to the loader, which goes away on return. This extra reference keeps it
    // alive, and the caller must release it.
    g_object_ref(pixbuf);
    return pixbuf;
}

}  // namespace

std::optional<std::string> add_png_input(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& path) {
    auto fd = open_regular_input(path);
    if (!fd) return fill(kNotPng, fd.error().text());
    FileHandle file(*fd);
    const auto size = png_header_size(path);
    if (!size) return fill(kNotPng, std::string("intestazione PNG non valida"));
    const auto [width, height] = *size;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Refused from the header, before a byte is decoded: 4 bytes a pixel must stay
    // within the decoder's memory limit as well.
    if (pixels > kMaxImagePixels || pixels * 4 > kPngDecodeLimit) return fill(kNotPng, kTooBig.str());
    if (pixels == 0) return fill(kNotPng, std::string("immagine vuota"));
    // A PNG cut short decodes into a picture with blank rows: the whole file first.
    if (auto whole = extract::check_png_file(file.get(), kMaxImagePixels); !whole) {
        const bool too_big = whole.error().kind == extract::PictureRefusal::Kind::TooBig;
        return fill(kNotPng, too_big ? kTooBig.str() : whole.error().detail);
    }
    auto decoded = decode_png(file.get(), width, height);
    if (!decoded) return fill(kNotPng, decoded.error());
    // Held as a plain pointer until the unref after the loop; a return added in between has to
    // release it too.
    GdkPixbuf* pixbuf = *decoded;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels_in = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels) * 4);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Rows in a pixbuf can end in padding, so the input advances by the row stride while the
        // output is packed at width * 4.
        const guchar* in = pixels_in + static_cast<std::size_t>(row) * stride;
        std::uint8_t* out = bgra.data() + static_cast<std::size_t>(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, in += channels, out += 4) {
            const unsigned a = alpha ? in[3] : 255;
            // Blends onto white: c = 100 with a = 128 gives (12800 + 32385) / 255 = 177. Alpha 0
            // gives 255, and 255 leaves the colour as it was.
            auto flat = [a](unsigned c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a)) / 255); };
            // The pixbuf stores red, green, blue, while the engine is given blue first. Alpha is
            // already blended in, so the fourth byte is opaque.
            out[0] = flat(in[2]);
            out[1] = flat(in[1]);
            out[2] = flat(in[0]);
            out[3] = 255;
        }
    }
    g_object_unref(pixbuf);
    const auto placement = place_image(width, height, Rotation::None);
    if (auto added = engine.add_bgra_page(doc, bgra, width, height, placement.page_width, placement.page_height,
                                          placement.matrix);
        !added)
        return fill(kUnusable, added.error().message);
    return std::nullopt;
}

}  // namespace brivo::pdftools
