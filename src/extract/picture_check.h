// PNG and JPEG files read through to their last byte of image data before
// they are accepted, without keeping the pixels. Decoders forgive a file cut
// short, or a JPEG whose headers are there and its scan data not, by showing
// a blank picture; such a file is refused here instead.
//
// Bounded whatever the file holds, in time and in memory:
//  - the caller's pixel limit is applied to the header's dimensions before
//    anything is decoded;
//  - a PNG's ancillary chunks (text, profiles, metadata; tRNS aside) are
//    skipped with only their checksum read, never inflated nor kept; its rows
//    are decoded one at a time, kMaxPngImageBytes of them at most;
//  - a JPEG is decoded at an eighth of its size (every byte of its data is
//    still decoded), its decoder's memory held to kJpegCheckMemory; one of
//    several scans is refused past kMaxJpegScans scans, or past
//    kMaxJpegScanBlocks blocks walked over all its scans; a JPEG whose data
//    ends early is refused at that point, not after the scans that follow.
// A picture refused for these bounds gets the same answer as a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brivo::extract {

// The rows of a PNG as stored, before any conversion: each byte is inflated
// and unfiltered (256 MiB take a few seconds; a 50 Mpx RGBA picture is 200 MB).
inline constexpr std::uint64_t kMaxPngImageBytes = 256ull << 20;
// The memory a JPEG's decoder may take while it is checked: a progressive
// photo holds every coefficient at once, 2 bytes a sample (a 12 Mpx colour
// photo takes 36 to 72 MiB).
inline constexpr long kJpegCheckMemory = 256l << 20;
// A photo has one scan, or about ten when progressive; each scan walks the
// blocks of its components again (the usual ten scans of a 50 Mpx photo in
// full colour resolution walk 11 million blocks, of a 12 Mpx one 1.5 million).
inline constexpr int kMaxJpegScans = 1000;
inline constexpr std::uint64_t kMaxJpegScanBlocks = 16'000'000;

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, -1 on error.
using PictureSource = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;

// Nothing when the whole picture decodes within `max_pixels` (width x height)
// and the bounds above; else the reason (for logs and details).
std::expected<void, std::string> check_png_complete(const PictureSource& source, std::uint64_t max_pixels);
std::expected<void, std::string> check_jpeg_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

// The same over bytes in memory, and over a file read from its start (with
// pread: the descriptor's offset does not move).
std::expected<void, std::string> check_png_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);
std::expected<void, std::string> check_png_file(int fd, std::uint64_t max_pixels);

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
