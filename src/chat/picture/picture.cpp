/*
 * Turns a picture file into upright RGBA pixels within limits on pixels and memory, and tidies the
 * text recognised in such pictures. decode_picture recognises the format from the first chunk,
 * weighs the header's cost, checks a PNG or JPEG as a whole, then feeds the file piece by piece to
 * a gdk-pixbuf loader. The loader reports the picture's size through a signal, whose handler
 * shrinks the picture or stops it and leaves a flag for the feeding loop. The order matters: the
 * cost must be known before the loader starts, and the file's offset must still stand just after
 * the first chunk when feeding begins.
 */
#include "chat/picture/picture.h"

#include "chat/picture/decoder_cost.h"
#include "common/utf8.h"
#include "extract/picture_check.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace brivo::chat {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// An RGBA pixel takes 4 bytes, so this is how many pixels fit in the decode limit.
constexpr std::uint64_t kMaxPixels = kPictureDecodeLimit / 4;

// The length is tested first, so a head too short for the magic is simply no match.
bool starts_with(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
    if (head.size() < at + magic.size()) return false;
    return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// The MIME type whose loader decodes `format`; loaders are found by it because
// their names differ between builds ("heif", "heif/avif").
const char* mime_of(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return "image/png";
        case PictureFormat::Jpeg: return "image/jpeg";
        case PictureFormat::Bmp: return "image/bmp";
        case PictureFormat::Tiff: return "image/tiff";
        case PictureFormat::Gif: return "image/gif";
        case PictureFormat::Webp: return "image/webp";
        case PictureFormat::Heif: return "image/heif";
    }
    return "";
}

// Asks gdk-pixbuf for its installed formats and gives the name of the first with the wanted MIME
// type, or nothing when no loader reads it. The list, the MIME types and the name are freed here;
// the formats themselves belong to the library.
std::optional<std::string> loader_name(PictureFormat format) {
    const std::string_view wanted = mime_of(format);
    std::optional<std::string> found;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* item = formats; item && !found; item = item->next) {
        auto* candidate = static_cast<GdkPixbufFormat*>(item->data);
        gchar** mimes = gdk_pixbuf_format_get_mime_types(candidate);
        for (gchar** mime = mimes; mime && *mime; ++mime)
            if (wanted == *mime) {
                gchar* name = gdk_pixbuf_format_get_name(candidate);
                found = name;
                g_free(name);
                // Leaves only the inner loop, so that the MIME list is still freed; `found` then
                // ends the outer one.
                break;
            }
        g_strfreev(mimes);
    }
    g_slist_free(formats);
    return found;
}

// Owns the descriptor, so each early return of decode_picture closes the file. A failed open
// leaves a negative number, which is not closed.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Serves the early returns: gdk-pixbuf wants a loader closed before its last reference goes. The
// error of that close is dropped, since another one is already being returned.
struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const {
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
};

// Whether a picture of width x height stays within the pixel limit and, with
// what its decoder holds, within the decoding memory.
bool within_limits(std::uint64_t width, std::uint64_t height, const DecoderCost& cost) {
    // Callers pass sides of at most 32 bits, so the product fits in 64. Both limits are needed:
    // for a decoder with a per-pixel cost of 0 the pixel count is the one that grows with the
    // picture.
    const std::uint64_t pixels = width * height;
    return pixels <= kMaxPixels && cost.bytes(pixels) <= kPictureDecodeMemory;
}

// What the loader said of the picture's size before decoding it.
struct SizeCheck {
    const DecoderCost* cost = nullptr;
    // The signal handler cannot return an error, so it leaves the reason here for decode_picture
    // to read after each write and after the close.
    bool too_large = false;
};

// Called by the loader from inside a write or a close, once it knows the size. GLib passes `data`
// untyped: it must be the SizeCheck given when the signal was connected.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    const auto w = static_cast<std::uint64_t>(std::max(width, 0));
    const auto h = static_cast<std::uint64_t>(std::max(height, 0));
    if (w == 0 || h == 0 || !within_limits(w, h, *check->cost)) {
        // A picture with a zero side is stopped as well, but not marked too large, so that it is
        // not reported as such.
        check->too_large = w != 0 && h != 0;
        // A zero size stops a loader that tells the size before it decodes
        // (WebP's and HEIF's do not: their headers were weighed before).
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // Asking for the smaller size now lets the loader scale while it decodes, instead of handing
    // over the full picture. The size is set only when it changes.
    const auto [fit_w, fit_h] = fit_within(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (fit_w != w || fit_h != h) gdk_pixbuf_loader_set_size(loader, static_cast<int>(fit_w), static_cast<int>(fit_h));
}

// The text is copied before the error that owns it is freed. The pointer is taken by reference
// because g_clear_error sets it back to null, ready for the next call.
std::string take_message(GError*& error, std::string_view fallback) {
    std::string text = error && error->message ? error->message : std::string(fallback);
    g_clear_error(&error);
    return text;
}

PictureError decode_error(std::string message) { return {PictureError::Kind::Decode, {}, std::move(message)}; }
PictureError too_big(std::string message) { return {PictureError::Kind::TooBig, {}, std::move(message)}; }

std::string sides_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The whole file from its start, read with pread: the descriptor's offset stays.
IoResult<void> read_whole(int fd, std::vector<std::uint8_t>& out) {
    std::uint8_t buffer[kReadChunk];
    off_t at = 0;
    for (;;) {
        // The position is kept in `at`, because decode_picture goes on with read() from where its
        // first chunk ended.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(IoError::from_errno(errno));
        if (got == 0) return {};
        out.insert(out.end(), buffer, buffer + got);
        at += got;
    }
}

ocr::RgbaImage to_rgba(GdkPixbuf* pixbuf) {
    ocr::RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    // The width is widened first, so the product is not computed in 32 bits.
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Rows are found by the rowstride, as they may end in padding: 5 RGB pixels take 15 bytes,
        // but the next row may start at 16.
        const guchar* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // RGB pixels get an opaque alpha of 255; with fewer than 3 channels the first one is
            // repeated as grey.
            const guchar* pixel = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            *out++ = pixel[0];
            *out++ = channels >= 3 ? pixel[1] : pixel[0];
            *out++ = channels >= 3 ? pixel[2] : pixel[0];
            *out++ = channels == 4 ? pixel[3] : 255;
        }
    }
    return image;
}

}  // namespace

// Goes by the content alone, never by the file's name. Nothing comes back for an unknown or too
// short head, an empty file included.
std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> head) {
    if (starts_with(head, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts_with(head, "\xff\xd8\xff")) return PictureFormat::Jpeg;
    if (starts_with(head, "BM")) return PictureFormat::Bmp;
    // The lengths are given because these magics contain a zero byte: built from the bare literal,
    // the view would end there and "MM" alone would match.
    if (starts_with(head, std::string_view("II*\0", 4)) || starts_with(head, std::string_view("MM\0*", 4)))
        return PictureFormat::Tiff;
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return PictureFormat::Gif;
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are left out of the match.
    if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return PictureFormat::Webp;
    // An ISO media file opens with a box size, then "ftyp", then its major brand at byte 8. Only
    // that brand is compared with the list, not the compatible ones after it.
    if (starts_with(head, "ftyp", 4)) {
        static constexpr std::array<std::string_view, 10> kBrands{"heic", "heix", "heim", "heis", "hevc",
                                                                  "hevx", "hevm", "hevs", "mif1", "msf1"};
        for (std::string_view brand : kBrands)
            if (starts_with(head, brand, 8)) return PictureFormat::Heif;
    }
    return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    const std::uint64_t longer = std::max(width, height);
    if (longer <= limit) return {width, height};
    auto scale = [&](std::uint64_t side) {
        // Rounds to the nearest whole number in integers by adding half the divisor. With limit
        // 1000, 3000x1001 gives (1001 * 1000 * 2 + 3000) / 6000 = 334 for the short side and
        // exactly 1000 for the long one. A very thin picture would round to 0, so 1 is the least:
        // 10000x1 becomes 1000x1.
        const std::uint64_t rounded = (side * limit * 2 + longer) / (2 * longer);
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
    };
    return {scale(width), scale(height)};
}

// Errors are told apart by kind: Open for a file that cannot be opened or read, TooBig for the
// limits, NoHeifReader for an absent HEIF loader, Decode for the rest.
std::expected<ocr::RgbaImage, PictureError> decode_picture(const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(PictureError{PictureError::Kind::Open, IoError::from_errno(errno), {}});
    std::vector<std::uint8_t> chunk(kReadChunk);
    // Each call overwrites `chunk` and moves the file's offset. Until the feeding loop has used
    // the first chunk, nothing may call it again.
    auto read_chunk = [&]() -> IoResult<std::size_t> {
        for (;;) {
            const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
        }
    };
    auto first = read_chunk();
    if (!first) return std::unexpected(PictureError{PictureError::Kind::Open, first.error(), {}});
    const std::optional<PictureFormat> format = sniff_picture_format({chunk.data(), *first});
    if (!format) return std::unexpected(decode_error("formato dell'immagine non riconosciuto"));
    // One picture at a time: two attached at once hold the memory of one.
    static std::mutex decoding;
    // Held until the function returns. The loader and the pixel buffers are declared later, so
    // they are released before another picture may start.
    std::lock_guard one_at_a_time(decoding);
    auto cost = decoder_cost(*format, file.fd, {chunk.data(), *first});
    if (!cost) return std::unexpected(decode_error(cost.error()));
    // Some loaders decode the whole picture before they tell its size, or
    // whatever size they are asked for: its header's size is weighed first.
    if (cost->declared && !within_limits(cost->declared->first, cost->declared->second, *cost))
        return std::unexpected(too_big("immagine troppo grande da decodificare: " +
                                       sides_text(cost->declared->first, cost->declared->second)));
    // A PNG or JPEG cut short decodes into a blank picture: the whole file first,
    // within the pixels and the memory the decoding below may take.
    if (*format == PictureFormat::Png || *format == PictureFormat::Jpeg) {
        std::expected<void, extract::PictureRefusal> whole;
        if (*format == PictureFormat::Png) {
            // Its loader holds it whole: as many pixels as the decoding memory holds.
            whole = extract::check_png_file(file.fd, std::min(kMaxPixels, kPictureDecodeMemory / cost->per_pixel));
        } else {
            // Lives only in this branch, so the compressed copy of the file is gone before the
            // loader starts decoding.
            std::vector<std::uint8_t> bytes;
            if (auto all = read_whole(file.fd, bytes); !all) {
                return std::unexpected(PictureError{PictureError::Kind::Open, all.error(), {}});
            }
            whole = extract::check_jpeg_complete(bytes, kMaxPixels, kPictureDecodeMemory);
        }
        // A refusal for size keeps its own kind, so that a sound but huge picture is not called
        // damaged.
        if (!whole && whole.error().kind == extract::PictureRefusal::Kind::TooBig)
            return std::unexpected(too_big(whole.error().detail));
        if (!whole) return std::unexpected(decode_error("immagine incompleta o danneggiata: " + whole.error().detail));
    }
    const std::optional<std::string> name = loader_name(*format);
    if (!name) {
        // HEIF loaders are installed apart from gdk-pixbuf, so their absence has its own kind of
        // error.
        if (*format == PictureFormat::Heif) return std::unexpected(PictureError{PictureError::Kind::NoHeifReader, {}, {}});
        return std::unexpected(decode_error(std::string("nessun lettore per ") + mime_of(*format)));
    }
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new_with_type(name->c_str(), &error));
    if (!loader) {
        // The loader can be listed and still fail to start; for HEIF this counts as having no
        // reader, and the library's message is dropped.
        if (*format == PictureFormat::Heif) {
            g_clear_error(&error);
            return std::unexpected(PictureError{PictureError::Kind::NoHeifReader, {}, {}});
        }
        return std::unexpected(decode_error(take_message(error, "lettore non disponibile")));
    }
    // Must be connected before the first write, as the signal may already come during it.
    SizeCheck check{&*cost};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
    // A PNG reaches the loader without the chunks it would inflate and keep for
    // nothing (text, profiles): they can ask for gigabytes from a small file.
    std::optional<extract::PngPixelChunks> png_pixels;
    if (*format == PictureFormat::Png) png_pixels.emplace();
    std::vector<std::uint8_t> kept;
    // Starts from the chunk already read for the format, then reads on until a read gives 0 bytes
    // at the end of the file.
    for (std::size_t got = *first; got > 0;) {
        std::span<const std::uint8_t> piece(chunk.data(), got);
        if (png_pixels) {
            png_pixels->feed(piece, kept);
            piece = kept;
        }
        // A piece can be empty when a whole chunk of the file held nothing but dropped PNG data:
        // that counts as written, and feeding goes on.
        const bool written =
            piece.empty() || gdk_pixbuf_loader_write(loader.get(), piece.data(), piece.size(), &error);
        // Tested before `written`: stopping the loader may make the write fail with a message of
        // its own, which would hide the real reason.
        if (check.too_large) {
            g_clear_error(&error);
            return std::unexpected(too_big("immagine troppo grande da decodificare"));
        }
        if (!written) return std::unexpected(decode_error(take_message(error, "immagine non decodificabile")));
        auto next = read_chunk();
        if (!next) return std::unexpected(PictureError{PictureError::Kind::Open, next.error(), {}});
        got = *next;
    }
    // Taken from the deleter so that the loader is closed once, here, where the error is kept: a
    // loader may find only at the close that the picture is incomplete. `owner` then just drops
    // the reference.
    GdkPixbufLoader* raw = loader.release();
    const bool closed = gdk_pixbuf_loader_close(raw, &error);
    std::unique_ptr<GObject, decltype(&g_object_unref)> owner(G_OBJECT(raw), g_object_unref);
    // Checked again because a loader may report the size only while it is being closed.
    if (check.too_large) {
        g_clear_error(&error);
        return std::unexpected(too_big("immagine troppo grande da decodificare"));
    }
    // Borrowed from the loader, so it is not released here and stays valid while `owner` lives.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(raw);
    if (!closed || !pixbuf) return std::unexpected(decode_error(take_message(error, "immagine incompleta")));
    g_clear_error(&error);
    // A picture without an orientation tag comes back as it is.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    if (!upright) return std::unexpected(decode_error("orientamento non applicabile"));
    ocr::RgbaImage image = to_rgba(upright);
    g_object_unref(upright);
    return image;
}

std::string tidy_ocr_text(std::string_view text) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // With `<=` the piece after a final newline is taken as an empty last line; `start` then
    // becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = utf8::trim(line);
        // A blank line is kept only after a line with text, so blank lines at the start vanish and
        // a run of them becomes one: the lines "", "a", "", "", "b" give "a", "", "b".
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(line);
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) joined += '\n';
        joined += kept[i];
    }
    // One blank line may still close the list, so the joined text is trimmed once more.
    return std::string(utf8::trim(joined));
}

}  // namespace brivo::chat
