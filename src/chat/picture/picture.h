// Pictures dropped on the chat bar, turned into pixels for text recognition.
//
// The decoder is chosen from the file's first bytes, never from its name, and only
// among the photo and scan formats (PNG, JPEG, BMP, TIFF, GIF, WebP, HEIF): an SVG
// or XPM with a picture's name is not a picture. The dimensions are checked before
// any pixel is allocated, so a small file declaring a huge picture costs nothing.
#pragma once

#include "common/error.h"
#include "ocr/ocr.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brivo::chat {

inline constexpr std::uint32_t kPictureSideLimit = 2600;
inline constexpr std::uint64_t kPictureDecodeLimit = 536870912;  // bytes of 8-bit RGBA pixels

enum class PictureFormat { Png, Jpeg, Bmp, Tiff, Gif, Webp, Heif };

// The format the first bytes announce; none for anything else.
std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> head);

struct PictureError {
    enum class Kind {
        Open,        // the file could not be opened or read (`io`)
        Decode,      // not one of the formats, damaged, or too many pixels (`message`)
        NoHeifReader // a HEIF picture and no decoder for it on this system
    };
    Kind kind = Kind::Decode;
    IoError io;
    std::string message;
};

// The picture upright (its Exif orientation applied), scaled to fit within
// 2600 × 2600, as 8-bit RGBA.
std::expected<ocr::RgbaImage, PictureError> decode_picture(const std::filesystem::path& path);

// The size fitting within limit × limit with the same aspect ratio (each side
// rounded, at least 1); unchanged when it already fits.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t limit = kPictureSideLimit);

// Recognised text made tidy: lines trimmed, leading blank lines dropped, runs of
// blank lines made one, the whole trimmed.
std::string tidy_ocr_text(std::string_view text);

}  // namespace brivo::chat
