// PNG and JPEG files read through to their last byte of image data before
// they are accepted, without keeping the pixels. Decoders forgive a file cut
// short, or a JPEG whose headers are there and its scan data not, by showing
// a blank picture; such a file is refused here instead.
//
// Bounded whatever the file holds, in time and in memory, by the caller's
// limits, so that every picture within them passes:
//  - the caller's pixel limit is applied to the header's dimensions before
//    anything is decoded;
//  - a PNG's ancillary chunks (text, profiles, metadata; tRNS aside) are
//    skipped with only their checksum read, never inflated nor kept; its rows
//    are decoded one at a time, so its work is at most 8 bytes (16-bit RGBA)
//    for each pixel the limit allows;
//  - a JPEG is decoded at an eighth of its size (every byte of its data is
//    still decoded), its decoder's memory held to the caller's bound (by
//    default what a progressive JPEG at the pixel limit holds); one of
//    several scans is refused past kMaxJpegScans scans, or once its scans
//    have walked each block that memory holds kJpegWalksPerBlock times; a
//    JPEG whose data ends early is refused at that point, not after the scans
//    that follow.
// A picture past the caller's limits is refused as too big; one these bounds
// stop otherwise, as one that cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brivo::extract {

// A progressive decode keeps every coefficient, 2 bytes a sample: up to 8
// bytes a pixel with four components at full resolution (CMYK; a colour photo
// takes 6 at 4:4:4, 3 at 4:2:0). What a JPEG of `max_pixels` holds at most,
// its blocks' rounding included.
std::uint64_t jpeg_check_memory(std::uint64_t max_pixels);
// A photo has one scan, or about ten when progressive; libjpeg's scripts walk
// each stored block at most six times over all the scans (the luma of a
// colour photo; every component of a CMYK one).
inline constexpr int kMaxJpegScans = 1000;
inline constexpr std::uint64_t kJpegWalksPerBlock = 6;

// Why a picture was refused: past the caller's limits, or not readable whole.
struct PictureRefusal {
    enum class Kind { TooBig, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string detail;  // for logs and details
};

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, -1 on error.
using PictureSource = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;

// Nothing when the whole picture decodes within `max_pixels` (width x height)
// and the bounds above; else why not. A JPEG's decoder holds at most
// `max_memory` bytes.
std::expected<void, PictureRefusal> check_png_complete(const PictureSource& source, std::uint64_t max_pixels);
std::expected<void, PictureRefusal> check_jpeg_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                                                        std::uint64_t max_memory);
std::expected<void, PictureRefusal> check_jpeg_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

// The same over bytes in memory, and over a file read from its start (with
// pread: the descriptor's offset does not move).
std::expected<void, PictureRefusal> check_png_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);
std::expected<void, PictureRefusal> check_png_file(int fd, std::uint64_t max_pixels);

// A PNG stream with its ancillary chunks left out, tRNS aside: what a decoder
// needs for the pixels, and none of the text, profiles or other data it would
// inflate and keep whatever their size. Fed the stream in pieces of any size;
// the chunks it passes on are unchanged, checksums included.
class PngPixelChunks {
public:
    // Replaces `out` with what of `piece`, the stream's next bytes, goes on.
    void feed(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& out);

private:
    std::size_t signature_left_ = 8;
    std::uint8_t header_[8] = {};  // a chunk's length and type, as they arrive
    std::size_t header_have_ = 0;
    std::uint64_t body_left_ = 0;  // of the current chunk's data and checksum
    bool keeping_ = false;
    bool passing_all_ = false;  // after a length no PNG has: the decoder refuses it
};

}  // namespace brivo::extract
