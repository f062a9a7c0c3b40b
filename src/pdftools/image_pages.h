// Image pages: a JPEG embedded unchanged (its size and Exif orientation read
// from its header bytes), a PNG decoded and flattened onto white; each placed,
// centred and scaled, on an A4 page of its own that follows the image's shape.
#pragma once

#include "extract/pdf_engine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brivo::pdftools {

inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;

struct JpegInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t orientation = 1;
    bool operator==(const JpegInfo&) const = default;
};

// The first frame's size and the orientation of an Exif segment before it.
std::optional<JpegInfo> jpeg_exif_orientation(std::span<const std::uint8_t> bytes);

enum class Rotation { None, Cw90, Cw180, Cw270 };
// How a picture stored one way is shown: mirrored left to right first when
// `mirrored`, then turned clockwise.
struct ImageTurn {
    Rotation rotation = Rotation::None;
    bool mirrored = false;
    bool operator==(const ImageTurn&) const = default;
};
// The eight Exif orientations (2, 4, 5 and 7 the mirrored ones); any other
// value shows the picture as stored.
ImageTurn turn_of_orientation(std::uint16_t orientation);

struct ImagePlacement {
    double page_width = 0;
    double page_height = 0;
    std::array<double, 6> matrix{};  // a b c d e f: the image's unit square onto the page
};
// `width` x `height` is the image as displayed (sides swapped for 90 and 270).
ImagePlacement place_image(std::uint32_t width, std::uint32_t height, Rotation rotation, bool mirrored = false);

// Width and height from a PNG's IHDR, read from the file's first bytes without
// decoding anything; nothing when the file is not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(const std::string& path);

// The steps for one image input: its page appended to `doc`, or the skip reason.
std::optional<std::string> add_jpeg_input(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& path);
std::optional<std::string> add_png_input(const extract::PdfEngine& engine, extract::PdfDocument& doc, const std::string& path);

}  // namespace brivo::pdftools
