// What each picture decoder holds while it reads a picture, beyond the picture
// at the size it is used, as measured on gdk-pixbuf's loaders, and the facts
// of the file's header that cost depends on.
//
// JPEG and lossy WebP are decoded at (about) the size they are used: they hold
// no more for a larger picture (a progressive JPEG's coefficients are bounded
// by the JPEG check instead). Every other loader holds the whole picture in 8-bit
// RGB or RGBA whatever size it is asked for, some more besides: GIF and HEIF
// about 8 bytes a pixel, an animated WebP 4 bytes a pixel for each frame and
// two more, TIFF one strip or tile of its samples.
#pragma once

#include "chat/picture/picture.h"
#include "common/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace brivo::chat {

struct DecoderCost {
    std::uint64_t per_pixel = 0;  // bytes for each pixel of the picture as stored
    std::uint64_t fixed = 0;      // bytes whatever its size (a TIFF's strip)
    // The size the header declares, for the loaders that decode a picture
    // before they report its size, or whatever size they are asked for: the
    // limits are applied to it before such a loader gets a byte.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> declared;

    std::uint64_t bytes(std::uint64_t pixels) const;
};

// The cost of decoding the picture behind `fd` (read with pread, from its
// start; `head` is its first bytes) in `format`; the reason when its header
// cannot be read.
std::expected<DecoderCost, std::string> decoder_cost(PictureFormat format, int fd, std::span<const std::uint8_t> head);

}  // namespace brivo::chat
