// PNG and JPEG files read through to their last byte of image data before
// they are accepted, without keeping the pixels. Decoders forgive a file cut
// short, or a JPEG whose headers are there and its scan data not, by showing
// a blank picture; such a file is refused here instead.
//
// Bounded: the dimensions are read first (at most kMaxCheckedPixels), rows
// are decoded one at a time, a JPEG at an eighth of its size (every byte of
// its data is still decoded) with the decoder's memory held to 512 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace brivo {

inline constexpr std::uint64_t kMaxCheckedPixels = 200'000'000;

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, -1 on error.
using PictureSource = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;

// Nothing when the whole picture decodes; else the decoder's reason (for logs).
std::expected<void, std::string> check_png_complete(const PictureSource& source);
std::expected<void, std::string> check_jpeg_complete(std::span<const std::uint8_t> bytes);

// The same over bytes in memory, and over a file read from its start (with
// pread: the descriptor's offset does not move).
std::expected<void, std::string> check_png_complete(std::span<const std::uint8_t> bytes);
std::expected<void, std::string> check_png_file(int fd);

}  // namespace brivo
