/*
 * Works out from a picture's header how much memory its decoding will take, so that a picture too
 * large can be refused before a loader gets a byte. decoder_cost picks the parser by format: the
 * WebP, HEIF and TIFF ones walk chunks, boxes or directory entries and fill a DecoderCost, the
 * other formats get constant figures. DecoderCost::bytes then turns a pixel count into bytes,
 * saturating instead of wrapping. File reads go through pread, so the descriptor's offset stays
 * where the caller left it, and decode_picture needs that to carry on with read().
 */
#include "chat/picture/decoder_cost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace brivo::chat {
namespace {

constexpr std::uint64_t kRgba = 4;
// The composed picture and the one before it, kept for a frame that is
// undone ("previous" disposal).
constexpr std::uint64_t kGifPerPixel = 8;
// The decoded planes, then the RGB(A) picture twice (libheif's, the loader's).
constexpr std::uint64_t kHeifPerPixel = 8;
// A lossy WebP's alpha plane is decoded whole.
constexpr std::uint64_t kWebpAlphaPerPixel = 2;

constexpr std::size_t kReadChunk = 64 * 1024;
// A HEIF's metadata (item information, locations and properties) is a few
// kilobytes; a file whose metadata is larger than this is not read.
constexpr std::uint64_t kMaxHeifMeta = 16u << 20;
constexpr int kMaxTopBoxes = 10'000;

// Overflow is tested by division before each multiplication, and the largest value stands for "too
// much", so a later comparison with a limit fails instead of passing on a wrapped number. A zero
// factor skips the division and makes the product 0.
std::uint64_t saturated_product(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t product = 1;
    for (std::uint64_t f : factors) {
        if (f != 0 && product > std::numeric_limits<std::uint64_t>::max() / f)
            return std::numeric_limits<std::uint64_t>::max();
        product *= f;
    }
    return product;
}

// These helpers put numbers together byte by byte, so the pointer needs no alignment and the
// host's byte order does not matter. The caller must have checked that the bytes are there.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (std::uint32_t{p[2]} << 16); }
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// The view points into the caller's buffer and copies nothing: it is valid only as long as those
// bytes stay unchanged.
std::string_view four_cc(const std::uint8_t* p) { return {reinterpret_cast<const char*>(p), 4}; }

// The file read forward in pieces of 64 KiB: each asked range is read once.
class ForwardReader {
public:
    explicit ForwardReader(int fd) : fd_(fd), buffer_(kReadChunk) {}

    // The `size` bytes (at most 64 KiB) at `at`, or nothing when the file ends
    // before them or cannot be read.
    const std::uint8_t* at(std::uint64_t offset, std::size_t size) {
        // The window is refilled from the asked offset itself, so any range up to the buffer's
        // size fits in it whole. A refill overwrites the buffer, so a pointer from an earlier call
        // must be used up before the next one.
        if (offset < start_ || offset + size > start_ + have_) {
            start_ = offset;
            have_ = 0;
            while (have_ < buffer_.size()) {
                const ssize_t n = ::pread(fd_, buffer_.data() + have_, buffer_.size() - have_,
                                          static_cast<off_t>(start_ + have_));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                have_ += static_cast<std::size_t>(n);
            }
        }
        // After a refill that met the end of the file the window may be short: the range is given
        // only when all of it was read.
        return offset + size <= start_ + have_ ? buffer_.data() + (offset - start_) : nullptr;
    }

private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t have_ = 0;
};

// All or nothing: pread may return fewer bytes than asked, so it is repeated until `size` bytes
// are in. An end of file before that counts as failure, and `out` may then be partly written.
bool read_at(int fd, std::uint64_t at, std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A failed fstat gives 0, which makes the chunk and box walks below stop before their first step.
std::uint64_t file_size(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// ---- WebP ------------------------------------------------------------------

std::expected<DecoderCost, std::string> webp_cost(int fd, std::span<const std::uint8_t> head) {
    const std::uint8_t* h = head.data();
    // The first chunk's header, and as much of its data as gives the size.
    const std::string_view first = head.size() >= 16 ? four_cc(h + 12) : std::string_view();
    // VP8L keeps its sides in bytes 21 to 24, hence 25; "VP8 " and VP8X read up to byte 29, hence
    // 30. A head under 16 bytes leaves `first` empty and is refused here too.
    if (head.size() < (first == "VP8L" ? 25u : 30u)) return std::unexpected(std::string("WebP troppo corto"));
    DecoderCost cost;
    if (first == "VP8 ") {
        if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) return std::unexpected(std::string("WebP non valido"));
        // Each side is the low 14 bits of its field; the two bits above are a scaling hint and are
        // masked off. per_pixel stays 0, as a lossy picture is decoded at about the size it is
        // used.
        cost.declared = std::pair{le16(h + 26) & 0x3FFF, le16(h + 28) & 0x3FFF};
        return cost;
    }
    if (first == "VP8L") {
        if (h[20] != 0x2F) return std::unexpected(std::string("WebP non valido"));
        // Both sides are packed in one number, each stored less one in 14 bits: 640x480 is 639 +
        // (479 << 14) = 7848575, which unpacks to 639 + 1 and 479 + 1.
        const std::uint32_t sides = le32(h + 21);
        cost.declared = std::pair{(sides & 0x3FFF) + 1, ((sides >> 14) & 0x3FFF) + 1};
        cost.per_pixel = kRgba;
        return cost;
    }
    if (first != "VP8X") return std::unexpected(std::string("WebP di un tipo sconosciuto"));
    // The canvas sides are 24-bit numbers, also stored less one, so a side is never 0 here.
    cost.declared = std::pair{le24(h + 24) + 1, le24(h + 27) + 1};
    const bool animated = (h[20] & 0x02) != 0;
    // The chunks that follow: the frames of an animation, and how a still
    // picture is stored.
    const std::uint64_t end = std::min<std::uint64_t>(8 + std::uint64_t{le32(h + 4)}, file_size(fd));
    std::uint64_t frames = 0;
    bool lossless = false;
    bool alpha = false;
    ForwardReader reader(fd);
    // Chunks start at 12, after "RIFF", the size and "WEBP". Only top-level chunks are seen: what
    // lies inside an ANMF is stepped over with it.
    for (std::uint64_t at = 12; at + 8 <= end;) {
        const std::uint8_t* chunk = reader.at(at, 8);
        if (chunk == nullptr) break;
        const std::string_view kind = four_cc(chunk);
        if (kind == "ANMF") ++frames;
        lossless = lossless || kind == "VP8L";
        alpha = alpha || kind == "ALPH";
        const std::uint64_t size = le32(chunk + 4);
        // Chunk data is padded to an even length: 5 bytes of data move the position by 8 + 5 + 1 =
        // 14. The position is 64-bit and grows by at least 8, so the loop ends whatever size a
        // chunk gives.
        at += 8 + size + (size & 1);
    }
    // Animation is tested first because its cost grows with the frames: 10 frames give 4 * (10 +
    // 2) = 48 bytes a pixel. A lossy still picture without alpha falls through with 0.
    if (animated) {
        cost.per_pixel = kRgba * (frames + 2);
    } else if (lossless) {
        cost.per_pixel = kRgba;
    } else if (alpha) {
        cost.per_pixel = kWebpAlphaPerPixel;
    }
    return cost;
}

// ---- HEIF ------------------------------------------------------------------

// The boxes of `data` (one box's content): calls `visit` with each one's type
// and content until it answers false.
template <typename Visit>
void each_box(std::span<const std::uint8_t> data, Visit&& visit) {
    std::size_t at = 0;
    while (at + 8 <= data.size()) {
        // A box's size counts its header too. Two values are special: 1 means that a 64-bit size
        // follows the type, 0 that the box runs to the end of the data.
        std::uint64_t size = be32(data.data() + at);
        std::size_t header = 8;
        if (size == 1) {
            if (at + 16 > data.size()) return;
            size = be64(data.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        // A size smaller than the header would underflow the subspan's length, or with 0 never
        // move on. The other test compares with what is left instead of adding, so a huge 64-bit
        // size cannot wrap. A bad box ends the walk, and the boxes before it stay visited.
        if (size < header || size > data.size() - at) return;
        if (!visit(four_cc(data.data() + at + 4), data.subspan(at + header, static_cast<std::size_t>(size) - header)))
            return;
        at += static_cast<std::size_t>(size);
    }
}

// The largest picture the metadata's image sizes ("ispe") declare: a grid's
// whole picture as well as its tiles, thumbnails and alpha planes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> largest_heif_picture(std::span<const std::uint8_t> meta) {
    // "meta" starts with 4 bytes of version and flags, and its child boxes come after them.
    if (meta.size() < 4) return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> largest;
    // The path is iprp, then ipco, then the ispe boxes in it. The two outer visitors answer false
    // at their first match, so one container is looked at; the inner one answers true, so that all
    // its sizes are compared.
    each_box(meta.subspan(4), [&](std::string_view box, std::span<const std::uint8_t> properties) {
        if (box != "iprp") return true;
        each_box(properties, [&](std::string_view inner, std::span<const std::uint8_t> container) {
            if (inner != "ipco") return true;
            each_box(container, [&](std::string_view kind, std::span<const std::uint8_t> property) {
                // An ispe holds 4 bytes of version and flags, then width and height in 4 bytes
                // each: 12 in all. A shorter one is passed over.
                if (kind != "ispe" || property.size() < 12) return true;
                const std::pair sides{be32(property.data() + 4), be32(property.data() + 8)};
                // The product of two 32-bit sides fits in 64 bits, so the comparison cannot be
                // upset by a wrapped area.
                const auto area = [](const auto& s) { return std::uint64_t{s.first} * s.second; };
                if (!largest || area(sides) > area(*largest)) largest = sides;
                return true;
            });
            return false;
        });
        return false;
    });
    return largest;
}

// Walks the top-level boxes reading just their headers, so the coded picture data is stepped over
// however long it is. The first "meta" box decides the result; only its content is loaded.
std::expected<DecoderCost, std::string> heif_cost(int fd) {
    const std::uint64_t end = file_size(fd);
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kMaxTopBoxes && at + 8 <= end; ++boxes) {
        std::uint8_t header[16];
        if (!read_at(fd, at, header, 8)) break;
        std::uint64_t size = be32(header);
        std::uint64_t header_size = 8;
        if (size == 1) {
            if (!read_at(fd, at + 8, header + 8, 8)) break;
            size = be64(header + 8);
            header_size = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // The same rules as in each_box, against the file's end. They also keep `at` from passing
        // `end`, so `end - at` does not underflow on the next turn.
        if (size < header_size || size > end - at) break;
        if (four_cc(header + 4) == "meta") {
            // The size is weighed before the vector is made, since it comes from the file and
            // would otherwise set the allocation.
            if (size - header_size > kMaxHeifMeta) return std::unexpected(std::string("metadati HEIF troppo grandi"));
            std::vector<std::uint8_t> meta(static_cast<std::size_t>(size - header_size));
            if (!read_at(fd, at + header_size, meta.data(), meta.size()))
                return std::unexpected(std::string("metadati HEIF illeggibili"));
            const auto largest = largest_heif_picture(meta);
            if (!largest) return std::unexpected(std::string("HEIF senza dimensioni"));
            DecoderCost cost;
            cost.per_pixel = kHeifPerPixel;
            cost.declared = largest;
            return cost;
        }
        at += size;
    }
    return std::unexpected(std::string("HEIF senza metadati"));
}

// ---- TIFF ------------------------------------------------------------------

// The first directory's entries that size the picture and the buffer libtiff
// decodes it through: one strip, or one tile, of its samples.
std::expected<DecoderCost, std::string> tiff_cost(int fd, std::span<const std::uint8_t> head) {
    if (head.size() < 8) return std::unexpected(std::string("TIFF troppo corto"));
    // The first byte, 'I' or 'M', sets the byte order for the whole file; u16 and u32 below follow
    // it.
    const bool little = head[0] == 'I';
    auto u16 = [&](const std::uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [&](const std::uint8_t* p) { return little ? le32(p) : be32(p); };
    const std::uint64_t directory = u32(head.data() + 4);
    std::uint8_t count_bytes[2];
    if (!read_at(fd, directory, count_bytes, 2)) return std::unexpected(std::string("directory TIFF illeggibile"));
    // An entry takes 12 bytes and the count is 16-bit, so this holds at most 65535 * 12 = 786420
    // bytes.
    std::vector<std::uint8_t> entries(std::size_t{u16(count_bytes)} * 12);
    if (!read_at(fd, directory + 2, entries.data(), entries.size()))
        return std::unexpected(std::string("directory TIFF illeggibile"));
    // These values stand when an entry is absent: one sample of one bit, as TIFF defines, and
    // zeros that mean "not given" to the tests after the loop.
    std::uint64_t width = 0, height = 0, bits = 1, samples = 1, rows_per_strip = 0, tile_width = 0, tile_length = 0;
    for (std::size_t at = 0; at + 12 <= entries.size(); at += 12) {
        const std::uint8_t* entry = entries.data() + at;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        // Type 3 is a 16-bit value and 4 a 32-bit one; entries of other types are ignored.
        if (count == 0 || (type != 3 && type != 4)) continue;
        // The first value: inline when the values fit in 4 bytes.
        std::uint8_t value[4];
        // Three 16-bit values, such as the bits of R, G and B, take 6 bytes: the entry then holds
        // their offset, and only the first is read from there. A single value sits at the start of
        // the field in either byte order.
        const std::uint64_t bytes = std::uint64_t{count} * (type == 3 ? 2 : 4);
        if (bytes <= 4) {
            std::memcpy(value, entry + 8, 4);
        } else if (!read_at(fd, u32(entry + 8), value, type == 3 ? 2 : 4)) {
            continue;
        }
        const std::uint64_t first = type == 3 ? u16(value) : u32(value);
        switch (tag) {
            case 256: width = first; break;
            case 257: height = first; break;
            case 258: bits = first; break;
            case 277: samples = first; break;
            case 278: rows_per_strip = first; break;
            case 322: tile_width = first; break;
            case 323: tile_length = first; break;
            default: break;
        }
    }
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX)
        return std::unexpected(std::string("TIFF senza dimensioni"));
    // Rounded up to whole bytes: 1 bit gives 1, 12 bits give 2.
    const std::uint64_t sample_bytes = (bits + 7) / 8;
    DecoderCost cost;
    cost.per_pixel = kRgba;
    cost.declared = std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    if (tile_width != 0 && tile_length != 0) {
        cost.fixed = saturated_product({tile_width, tile_length, samples, sample_bytes});
    } else {
        // Without a strip height the picture is one strip. The cap is needed as files may give a
        // huge number for "all rows". For 4000x3000 with 3 samples of 8 bits, 16 rows a strip cost
        // 16 * 4000 * 3 = 192000 bytes, a single strip 36000000.
        const std::uint64_t rows = rows_per_strip == 0 ? height : std::min(rows_per_strip, height);
        cost.fixed = saturated_product({rows, width, samples, sample_bytes});
    }
    return cost;
}

}  // namespace

// Both steps saturate, so a result too large for 64 bits still compares as over the limit. With 4
// bytes a pixel and 192000 fixed, a million pixels give 4192000.
std::uint64_t DecoderCost::bytes(std::uint64_t pixels) const {
    const std::uint64_t held = saturated_product({pixels, per_pixel});
    return held > std::numeric_limits<std::uint64_t>::max() - fixed ? std::numeric_limits<std::uint64_t>::max()
                                                                     : held + fixed;
}

std::expected<DecoderCost, std::string> decoder_cost(PictureFormat format, int fd,
                                                     std::span<const std::uint8_t> head) {
    switch (format) {
        case PictureFormat::Jpeg: return DecoderCost{};
        case PictureFormat::Png:
        // No size is declared for these formats: their loaders report it before decoding, and it
        // is checked then.
        case PictureFormat::Bmp: return DecoderCost{kRgba, 0, std::nullopt};
        case PictureFormat::Gif: return DecoderCost{kGifPerPixel, 0, std::nullopt};
        case PictureFormat::Webp: return webp_cost(fd, head);
        case PictureFormat::Heif: return heif_cost(fd);
        case PictureFormat::Tiff: return tiff_cost(fd, head);
    }
    // Reached only with a value outside the enumerators; it is charged as a whole RGBA picture.
    return DecoderCost{kRgba, 0, std::nullopt};
}

}  // namespace brivo::chat
