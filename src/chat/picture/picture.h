// Pictures dropped on the chat bar, turned into pixels for text recognition.
//
// The decoder is chosen from the file's first bytes, never from its name, and only
// among the photo and scan formats (PNG, JPEG, BMP, TIFF, GIF, WebP, HEIF): an SVG
// or XPM with a picture's name is not a picture. The dimensions are checked before
// any pixel is allocated, so a small file declaring a huge picture costs nothing.
//
// A picture is decoded at the size it is used where its decoder can (JPEG,
// lossy WebP); other decoders hold it whole, so what they would hold is
// weighed from the header first. With the file and the picture at the size
// used, one decoding grows the program by less than 300 MiB, and pictures are
// decoded one at a time.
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
// The most pixels a picture may have: 512 MiB of 8-bit RGBA.
inline constexpr std::uint64_t kPictureDecodeLimit = 536870912;
// What a decoder may hold at once beyond the picture at the size used: the
// picture whole where it cannot decode at that size, or a progressive JPEG's
// coefficients.
inline constexpr std::uint64_t kPictureDecodeMemory = 200ull << 20;

enum class PictureFormat { Png, Jpeg, Bmp, Tiff, Gif, Webp, Heif };

// The format the first bytes announce; none for anything else.
std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> head);

struct PictureError {
    enum class Kind {
        Open,        // the file could not be opened or read (`io`)
        Decode,      // not one of the formats, or damaged (`message`)
        TooBig,      // more pixels, or more to hold while decoding, than the limits allow (`message`)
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
