// What of a PNG stream reaches a decoder: its critical chunks and tRNS,
// unchanged, however the stream is cut into pieces; and what the checks say of
// a picture at its caller's limits or past them.
#include "extract/picture_check.h"

#include "hostile/hostile_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace brivo::extract {
namespace {

// PNG stores its numbers most significant byte first, so be32(2) gives 00 00 00 02.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length field counts the data alone, while the CRC covers type and data. An empty IEND thus
// gets length 0 and a CRC over its four letters.
std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// compressBound gives the largest size the result can have. compress2 then writes the real one
// into size, and the resize cuts the unused zero bytes off the end.
std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// A 2 x 1 palette picture: its first pixel transparent red, its second opaque blue.
struct TwoPixels {
    // The explicit length 5 keeps the zero bytes: built from the bare literal, the string would
    // end after \x08\x03. The bytes say 8 bits a sample and colour type 3, a palette.
    std::string header = chunk("IHDR", be32(2) + be32(1) + std::string("\x08\x03\x00\x00\x00", 5));
    std::string palette = chunk("PLTE", std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    // One alpha byte covers palette entry 0 alone. Entries that tRNS doesn't reach are opaque, so
    // the blue of entry 1 needs no byte.
    std::string transparency = chunk("tRNS", std::string(1, '\0'));
    // The picture's single row: filter type 0, then the palette indexes 0 and 1.
    std::string data = chunk("IDAT", deflated(std::string("\x00\x00\x01", 3)));
    std::string end = chunk("IEND", "");
};

// One filter sees the whole stream, so it has to remember between calls where in a chunk the last
// piece ended. kept is reused and appended after each call: it must hold only what that call let
// through, or earlier bytes would appear twice in the result.
std::string fed_in_pieces(const std::string& stream, std::size_t piece) {
    PngPixelChunks filter;
    std::string out;
    std::vector<std::uint8_t> kept;
    // piece must be above zero, or the loop never advances. The last piece may be shorter, since
    // substr stops at the end.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::string part = stream.substr(at, piece);
        filter.feed({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}, kept);
        out.append(kept.begin(), kept.end());
    }
    return out;
}

TEST(PngPixelChunksTest, TextAndOtherAncillaryChunksAreLeftOutInPiecesOfAnySize) {
    const TwoPixels p;
    const std::string stream = kSignature + p.header + chunk("tEXt", std::string("Title\0Prova", 11)) +
                               chunk("zTXt", std::string("Comment\0\0", 9) + deflated(std::string(100000, 'a'))) +
                               chunk("iCCP", std::string("icc\0\0", 5) + deflated("profile")) + p.palette +
                               p.transparency + chunk("prVt", "private") + p.data +
                               chunk("iTXt", std::string("Note\0\0\0\0\0nota", 13)) + p.end;
    const std::string pixels = kSignature + p.header + p.palette + p.transparency + p.data + p.end;
    // Pieces of 1 split every length, type and CRC. With 8 the first cut falls right after the
    // signature and the second between IHDR's type and its data.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}})
        EXPECT_EQ(fed_in_pieces(stream, piece), pixels) << piece;

    // What is left decodes as before, its transparency kept.
    const std::string kept = fed_in_pieces(stream, 5);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kept.data()), kept.size(), nullptr));
    // Closing tells the loader that no more bytes follow, and fails if the picture is incomplete.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The loader owns the picture and no reference is added here, so the pixels must be read
    // before the loader is released.
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(picture));
    const guchar* rgba = gdk_pixbuf_read_pixels(picture);
    // Two RGBA pixels of four bytes: index 0 is red with alpha 0, index 1 blue with alpha 255.
    EXPECT_EQ(std::vector<int>(rgba, rgba + 8), (std::vector<int>{255, 0, 0, 0, 0, 0, 255, 255}));
    g_object_unref(loader);
}

// A length beyond what a PNG allows: the rest goes to the decoder, which refuses it.
TEST(PngPixelChunksTest, AfterALengthNoPngHasEverythingPassesOn) {
    const TwoPixels p;
    // PNG lengths stop at 2^31 - 1, and 0x80000000 is one more. The valid tEXt before it is still
    // left out; from the bad length on, all bytes are kept.
    const std::string bogus = be32(0x80000000u) + "teXt" + "rest of the file";
    const std::string stream = kSignature + p.header + chunk("tEXt", "a\0b") + bogus;
    EXPECT_EQ(fed_in_pieces(stream, 7), kSignature + p.header + bogus);
}

// Only a view: the string must outlive the check that reads it.
std::span<const std::uint8_t> bytes_of(const std::string& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

std::string said(const std::expected<void, PictureRefusal>& checked) {
    if (checked) return "whole";
    return checked.error().kind == PictureRefusal::Kind::TooBig ? "too big" : "unreadable";
}

// Within the caller's pixel limit and memory a picture passes; past either it
// is too big, not damaged; a file cut short is unreadable.
TEST(PictureCheckTest, PicturesAtTheCallersLimits) {
    const std::string progressive = hostile::plain_jpeg(256, 256, true, true);
    const std::string baseline = hostile::plain_jpeg(256, 256, false, true);
    const std::uint64_t all = 256 * 256;
    // 3 components of 32 x 32 blocks of 128 bytes, held whole when progressive.
    const std::uint64_t coefficients = 3 * 32 * 32 * 128;
    const struct {
        const char* what;
        std::string jpeg;
        std::uint64_t max_pixels;
        std::uint64_t memory;
        std::string answer;
    } jpegs[] = {
        {"progressive at the limit", progressive, all, jpeg_check_memory(all), "whole"},
        {"progressive, a pixel past it", progressive, all - 1, jpeg_check_memory(all), "too big"},
        {"progressive past the memory", progressive, all, coefficients / 2, "too big"},
        {"progressive within the memory", progressive, all, coefficients + (256u << 10), "whole"},
        {"baseline holds no coefficients", baseline, all, coefficients / 2, "whole"},
        {"progressive cut short", progressive.substr(0, progressive.size() / 2), all, jpeg_check_memory(all),
         "unreadable"},
    };
    for (const auto& c : jpegs) {
        EXPECT_EQ(said(check_jpeg_complete(bytes_of(c.jpeg), c.max_pixels, c.memory)), c.answer) << c.what;
    }

    const std::string png16 = hostile::plain_png(256, 256, 2, 16);
    // The long row has 1,048,577 pixels under a limit of 2,097,152, so its side is what refuses
    // it, not its pixel count. An IEND chunk takes 12 bytes, so cutting 20 also damages the chunk
    // before it.
    const struct {
        const char* what;
        std::string png;
        std::uint64_t max_pixels;
        std::string answer;
    } pngs[] = {
        {"16-bit at the limit", png16, all, "whole"},
        {"16-bit, a pixel past it", png16, all - 1, "too big"},
        {"a side past a million pixels", hostile::plain_png((1u << 20) + 1, 1, 3, 1), 2u << 20, "too big"},
        {"cut short", png16.substr(0, png16.size() - 20), all, "unreadable"},
    };
    for (const auto& c : pngs) EXPECT_EQ(said(check_png_complete(bytes_of(c.png), c.max_pixels)), c.answer) << c.what;
}

}  // namespace
}  // namespace brivo::extract
