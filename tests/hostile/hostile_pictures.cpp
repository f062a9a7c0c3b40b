/*
 * Builds pictures as byte strings in memory, several of them declaring far more pixels than their
 * few bytes suggest. Public functions assemble a format from the helpers in the unnamed
 * namespaces: integer writers, bit packers, and wrappers that put a length (and for PNG a
 * checksum) around a payload. PNG, JPEG and ISO boxes take the big-endian writers; BMP, RIFF, TIFF
 * and GIF the little-endian ones. Payloads are finished before they are wrapped, since each
 * wrapper writes the length first. No state is kept between calls, and the noise generators start
 * from fixed seeds, so the same arguments follow the same steps.
 */
#include "hostile/hostile_pictures.h"

#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace brivo::hostile {

namespace {

// Most significant byte first; bits above the sixteenth are dropped silently, so a JPEG side or
// segment length must stay within 65,535.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// compressBound gives the worst-case size, so compress2 has room even for data that doesn't
// shrink. `size` goes in as the capacity and comes back as the length written, hence the resize
// afterwards.
std::string deflated(const std::string& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(size);
    return out;
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// `type` must be four bytes. An empty IEND therefore takes 12 bytes: a length of 0, the type and
// the CRC.
void png_chunk(std::string& out, const std::string& type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, width);
    put32(header, height);
    // The explicit length keeps the zero bytes, at which a plain literal would end; IHDR must be
    // exactly 13 bytes, 4 + 4 + 5.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    png_chunk(png, "IHDR", header);
    return png;
}

// A photo's worth of detail: smooth shapes and a little grain, the same every run.
std::uint8_t photo_sample(std::uint32_t x, std::uint32_t y, int channel, std::uint32_t& grain) {
    // The state passes from sample to sample through the reference, so the picture depends on the
    // order of the calls. Unsigned overflow wraps, which the generator relies on.
    grain = grain * 1664525u + 1013904223u;
    // At most 199, and the grain adds at most 23, so the sum of 222 fits a byte without wrapping.
    // `channel` runs from 0 to 2, which keeps both factors positive.
    const int wave = static_cast<int>((x * (3 + channel) + y * (5 - channel) + (x ^ y) / 7) % 200);
    return static_cast<std::uint8_t>(wave + static_cast<int>((grain >> 24) % 24));
}

// Entropy-coded data: bits from the most significant, a zero byte after each
// 0xFF, the last byte padded with ones.
class Bits {
public:
    // Takes the low `count` bits of `value`, highest first. The codes 01, 1 and 00 give 01100,
    // which finish() pads to 01100111, the byte 0x67.
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((value >> i) & 1));
            if (++filled_ == 8) emit();
        }
    }
    // Adds nothing when the bits already end on a byte boundary. The buffer is moved out, so each
    // scan needs a Bits of its own.
    std::string finish() {
        while (filled_ != 0) put(1, 1);
        return std::move(out_);
    }

private:
    void emit() {
        out_ += static_cast<char>(byte_);
        // Without the zero, a decoder would take 0xFF and the byte after it for a marker and end
        // the scan there.
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0;
        filled_ = 0;
    }
    std::string out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

// The length counts its own two bytes but not the marker: the six-byte payload of a scan header is
// written with length 8.
void jpeg_segment(std::string& out, std::uint8_t marker, const std::string& payload) {
    out += '\xFF';
    out += static_cast<char>(marker);
    put16(out, static_cast<std::uint32_t>(payload.size() + 2));
    out += payload;
}

// The start of a progressive grey JPEG: its tables and frame. The DC table
// holds one code, "0": a difference of 0. The AC table holds "00": the end of
// a block, "01": one coefficient of size 1, "10": a run of 16,384 empty blocks
// and 14 bits more.
std::string progressive_headers(std::uint32_t width, std::uint32_t height) {
    std::string jpeg = "\xFF\xD8";
    jpeg_segment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame = "\x08";
    // A JPEG frame stores the height before the width, the reverse of PNG's header.
    put16(frame, height);
    put16(frame, width);
    frame += std::string("\x01\x01\x11\x00", 4);
    jpeg_segment(jpeg, 0xC2, frame);
    // One byte for the table's class and number, then 16 counts, the one at index n being the
    // number of codes n bits long. The symbols follow in code order, so dc[1] = 1 with the symbol
    // 0 makes the single code "0".
    std::string dc(17, '\0');
    dc[1] = 1;
    dc += '\0';
    jpeg_segment(jpeg, 0xC4, dc);
    std::string ac(17, '\0');
    ac[0] = 0x10;
    // Three codes of two bits, given out in order: 00, 01 and 10 for the symbols 0x00, 0x01 and
    // 0xE0. The code 11 stays unused, as JPEG reserves the code made only of ones.
    ac[2] = 3;
    ac += std::string("\x00\x01\xE0", 3);
    jpeg_segment(jpeg, 0xC4, ac);
    return jpeg;
}

// `first` and `last` bound the coefficients the scan carries, in zigzag order: 0 to 0 is the DC
// scan, 1 to 63 all the AC coefficients. A progressive scan may not mix the two, so callers write
// the DC scan on its own first.
std::string scan_header(int first, int last) {
    std::string scan("\x01\x01\x00", 3);
    scan += static_cast<char>(first);
    scan += static_cast<char>(last);
    scan += '\0';
    std::string out;
    jpeg_segment(out, 0xDA, scan);
    return out;
}

// Rounds each side up to whole blocks of 8: 17 x 8 pixels make 3 x 1 blocks. The first factor is
// 64 bits wide so that the product cannot overflow.
std::uint64_t blocks_of(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{(width + 7) / 8} * ((height + 7) / 8);
}

}  // namespace

std::string png_of_text_chunks(int chunks, std::size_t inflated) {
    std::string png = png_header(16, 16);
    // Compressed once and repeated in each chunk, so a reader that inflates them all produces
    // `chunks` times `inflated` bytes, while building the file costs one compression.
    const std::string text = deflated(std::string(inflated, 'a'), 9);
    // The nine bytes are the keyword, the zero that ends it and compression method 0. These chunks
    // stand before IDAT, so a reader going in order meets them before any pixel.
    for (int i = 0; i < chunks; ++i) png_chunk(png, "zTXt", std::string("Comment\0\0", 9) + text);
    std::string rows;
    for (int y = 0; y < 16; ++y) rows += '\0' + std::string(16 * 3, '\xC0');  // plain grey: no text to find
    png_chunk(png, "IDAT", deflated(rows, 9));
    png_chunk(png, "IEND", "");
    return png;
}

std::string png_of_blank_rows(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x10\x06\x00\x00\x00", 5);  // 16-bit RGBA
    png_chunk(png, "IHDR", header);
    // Filter type 4 (Paeth) and then eight bytes a pixel, all 0. Each row is the same, so one
    // buffer serves the whole picture and the stream compresses to very little.
    std::string row = '\x04' + std::string(std::size_t{width} * 8, '\0');
    z_stream zip{};
    deflateInit(&zip, 9);
    std::string data;
    std::vector<char> out(1 << 16);
    // One pass more than there are rows: the last gives no input and asks for Z_FINISH, which
    // writes out what zlib still holds and ends the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        zip.next_in = reinterpret_cast<Bytef*>(row.data());
        zip.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means deflate may have more to write, so it is called again. Space
        // left over means this row has been taken in whole, and the next may replace next_in.
        do {
            zip.next_out = reinterpret_cast<Bytef*>(out.data());
            zip.avail_out = static_cast<uInt>(out.size());
            deflate(&zip, flush);
            data.append(out.data(), out.size() - zip.avail_out);
        } while (zip.avail_out == 0);
    }
    deflateEnd(&zip);
    png_chunk(png, "IDAT", data);
    png_chunk(png, "IEND", "");
    return png;
}

std::string progressive_jpeg_cut(std::uint32_t width, std::uint32_t height) {
    std::string jpeg = progressive_headers(width, height) + scan_header(0, 0);
    // The headers take 140 bytes, so 100 zero bytes follow: 800 one-bit codes, the DC differences
    // of 800 blocks. The string then stops inside the scan, with no end marker.
    jpeg.resize(240, '\0');  // the first blocks' differences, all 0
    return jpeg;
}

// One DC scan, then `scans` passes over the same AC band. Each pass costs a few bytes in the file
// but makes a decoder visit every block again. The picture must have at least one block, or
// `--left` below would wrap.
std::string progressive_jpeg_of_scans(std::uint32_t width, std::uint32_t height, int scans, bool with_data) {
    const std::uint64_t blocks = blocks_of(width, height);
    std::string jpeg = progressive_headers(width, height) + scan_header(0, 0);
    Bits dc;
    for (std::uint64_t b = 0; b < blocks; ++b) dc.put(0, 1);
    jpeg += dc.finish();
    for (int s = 0; s < scans; ++s) {
        jpeg += scan_header(1, 63);
        Bits ac;
        std::uint64_t left = blocks;
        if (with_data) {
            ac.put(0b01, 2);  // a coefficient of size 1 ...
            ac.put(1, 1);     // ... of value +1
            ac.put(0b00, 2);  // and the block ends
            --left;
        }
        // Without `with_data`, each round writes the bits 10 and fourteen ones: 0xBF 0xFF, plus
        // the stuffed zero, three bytes for 32,767 blocks. The last run may announce more blocks
        // than are left; the min keeps the unsigned count from wrapping below 0.
        for (; left > 0; left -= std::min<std::uint64_t>(left, 32767)) {
            ac.put(0b10, 2);
            ac.put(0x3FFF, 14);  // 16,384 + 16,383 empty blocks
        }
        jpeg += ac.finish();
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

std::string photo_jpeg(std::uint32_t width, std::uint32_t height, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // libjpeg's standard handler ends the process on a fatal error, which is why no call below is
    // checked.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates its own and replaces it as the output grows. The
    // pointer and size are final only after jpeg_finish_compress, and the buffer is the caller's
    // to free: jpeg_destroy_compress leaves it alone.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Must come after jpeg_set_defaults, which would reset the scan script, and before
    // jpeg_start_compress, which reads it.
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * 3);
    std::uint32_t grain = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t{x} * 3 + static_cast<std::size_t>(c)] = photo_sample(x, y, c, grain);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::string photo_png(std::uint32_t width, std::uint32_t height) {
    std::string png = png_header(width, height);
    std::string rows;
    // Unlike the blank pictures, all the raw rows are held at once: three bytes a pixel and a
    // filter byte a row, 36 MB for 4,000 x 3,000.
    rows.reserve((std::size_t{width} * 3 + 1) * height);
    std::uint32_t grain = 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rows += static_cast<char>(photo_sample(x, y, c, grain));
    }
    png_chunk(png, "IDAT", deflated(rows, 1));
    png_chunk(png, "IEND", "");
    return png;
}

}  // namespace brivo::hostile

// ---- Pictures at the callers' limits, and the other formats the chat takes ----

namespace brivo::hostile {

namespace {

void put16_le(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32_le(std::string& out, std::uint32_t v) {
    put16_le(out, v & 0xFFFF);
    put16_le(out, v >> 16);
}

// Bits from the least significant, as WebP's lossless stream packs them.
class LowBits {
public:
    // Opens a zero byte whenever the last one is full, so `out_` can be read at any time without a
    // closing step; unused high bits of the last byte stay 0.
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++filled_) {
            if (filled_ % 8 == 0) out_ += '\0';
            out_.back() = static_cast<char>(out_.back() | (((value >> i) & 1) << (filled_ % 8)));
        }
    }
    std::string out_;

private:
    int filled_ = 0;
};

}  // namespace

std::string plain_jpeg(std::uint32_t width, std::uint32_t height, bool progressive, bool full_chroma) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    // The defaults store colour at half the resolution in each direction. Factors of 1 for every
    // component keep it whole, so a decoder has twice as many samples to hold. They must be set
    // before compression starts.
    if (full_chroma) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The 64-bit product cannot overflow, and as x stays below width the result is at most
            // 254.
            row[std::size_t{x} * 3] = static_cast<JSAMPLE>(std::uint64_t{x} * 255 / width);
            row[std::size_t{x} * 3 + 1] = static_cast<JSAMPLE>(std::uint64_t{y} * 255 / height);
            row[std::size_t{x} * 3 + 2] = 160;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Every sample is 0: black for grey and RGB, transparent for RGBA, and the palette's first entry,
// white, for type 3.
std::string plain_png(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, width);
    put32(header, height);
    header += static_cast<char>(bit_depth);
    header += static_cast<char>(colour_type);
    header += std::string(3, '\0');
    png_chunk(png, "IHDR", header);
    if (colour_type == 3) png_chunk(png, "PLTE", std::string("\xFF\xFF\xFF\x00\x00\x00", 6));
    const int samples = colour_type == 2 ? 3 : colour_type == 6 ? 4 : 1;
    // Samples are packed and the row rounded up to whole bytes after its filter byte: 10 pixels of
    // 1 bit take 1 + 2 bytes, 10 of 16-bit RGBA take 1 + 80.
    const std::uint64_t bits = std::uint64_t{width} * static_cast<std::uint64_t>(samples * bit_depth);
    const std::string row(1 + static_cast<std::size_t>((bits + 7) / 8), '\0');
    z_stream zip{};
    deflateInit(&zip, 9);
    std::string data;
    std::vector<char> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        zip.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            zip.next_out = reinterpret_cast<Bytef*>(out.data());
            zip.avail_out = static_cast<uInt>(out.size());
            deflate(&zip, flush);
            data.append(out.data(), out.size() - zip.avail_out);
        } while (zip.avail_out == 0);
    }
    deflateEnd(&zip);
    png_chunk(png, "IDAT", data);
    png_chunk(png, "IEND", "");
    return png;
}

// The data ends the picture before a single pixel is set, so the file is 64 bytes whatever size it
// declares: 14 + 40 of headers, 8 of palette and 2 of data.
std::string run_length_bmp(std::uint32_t width, std::uint32_t height) {
    const std::string palette("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8);
    const std::string data("\x00\x01", 2);  // the end of the picture
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    std::string bmp = "BM";
    put32_le(bmp, offset + static_cast<std::uint32_t>(data.size()));
    put32_le(bmp, 0);
    put32_le(bmp, offset);
    put32_le(bmp, 40);
    put32_le(bmp, width);
    put32_le(bmp, height);
    put16_le(bmp, 1);  // planes
    put16_le(bmp, 8);  // bits a pixel
    put32_le(bmp, 1);  // RLE8
    put32_le(bmp, static_cast<std::uint32_t>(data.size()));
    put32_le(bmp, 2835);
    put32_le(bmp, 2835);
    put32_le(bmp, 2);  // colours
    put32_le(bmp, 0);
    return bmp + palette + data;
}

namespace {

// A lossless bitstream whose every pixel is read in no bit at all.
std::string lossless_stream(std::uint32_t width, std::uint32_t height) {
    LowBits bits;
    bits.put(0x2F, 8);  // the lossless signature
    // Sides are stored less one in 14 bits, so they must lie between 1 and 16,384; higher bits
    // would be lost.
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version 0
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one group of codes
    // A code with a single symbol needs no bits in the stream, so the pixels add nothing. The
    // whole is 63 bits, 8 bytes for any size: 40 of header, 3 flags and 5 codes of 4 bits.
    for (int code = 0; code < 5; ++code) {
        bits.put(1, 1);  // a simple code ...
        bits.put(0, 1);  // ... of one symbol ...
        bits.put(0, 1);  // ... of one bit ...
        bits.put(0, 1);  // ... 0: each pixel is read in no bit at all
    }
    return bits.out_;
}

// A RIFF chunk, padded to an even length.
void riff_chunk(std::string& out, const std::string& type, const std::string& data) {
    out += type;
    // The size leaves out the padding byte, yet the next chunk starts after it; a reader rounds up
    // to an even offset to find it.
    put32_le(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() % 2 != 0) out += '\0';
}

std::string riff_webp(const std::string& chunks) {
    std::string webp = "RIFF";
    // Counts the four bytes of "WEBP" and the chunks, but not "RIFF" or the size field itself.
    put32_le(webp, static_cast<std::uint32_t>(4 + chunks.size()));
    return webp + "WEBP" + chunks;
}

void put24_le(std::string& out, std::uint32_t v) {
    put16_le(out, v & 0xFFFF);
    out += static_cast<char>((v >> 16) & 0xFF);
}

// An ISO base media box.
std::string box(const std::string& type, const std::string& content) {
    std::string out;
    // The size includes the box's own eight bytes of size and type, unlike a PNG or RIFF length:
    // the 12 bytes of "ispe" content make a box of 20.
    put32(out, static_cast<std::uint32_t>(8 + content.size()));
    return out + type + content;
}

}  // namespace

std::string lossless_webp(std::uint32_t width, std::uint32_t height) {
    std::string chunks;
    riff_chunk(chunks, "VP8L", lossless_stream(width, height));
    return riff_webp(chunks);
}

// A large canvas on which each frame draws one pixel. A frame costs 40 bytes, so the file is 44 +
// 40 x `frames`: 444 bytes for ten. A reader that composes full frames handles width x height
// pixels for each.
std::string animated_webp(std::uint32_t width, std::uint32_t height, int frames) {
    std::string chunks;
    std::string header(1, '\x02');  // an animation
    header += std::string(3, '\0');
    put24_le(header, width - 1);
    put24_le(header, height - 1);
    riff_chunk(chunks, "VP8X", header);
    riff_chunk(chunks, "ANIM", std::string(6, '\0'));  // no background, looping forever
    std::string pixel;
    riff_chunk(pixel, "VP8L", lossless_stream(1, 1));
    for (int i = 0; i < frames; ++i) {
        std::string frame;
        put24_le(frame, 0);   // at the top left
        put24_le(frame, 0);
        // The frame's sides, stored less one like the canvas's, so 0 means 1. They must agree with
        // the 1 x 1 bitstream in `pixel`.
        put24_le(frame, 0);   // one pixel
        put24_le(frame, 0);
        put24_le(frame, 100);  // ms
        frame += '\0';
        riff_chunk(chunks, "ANMF", frame + pixel);
    }
    return riff_webp(chunks);
}

// Only the file type and the metadata that declares the size: 105 bytes for any width and height,
// with no coded picture after them.
std::string heif_header(std::uint32_t width, std::uint32_t height) {
    const std::string full_box(4, '\0');  // version 0, no flags
    std::string size = full_box;
    put32(size, width);
    put32(size, height);
    const std::string handler = box("hdlr", full_box + std::string(4, '\0') + "pict" + std::string(13, '\0'));
    const std::string properties = box("iprp", box("ipco", box("ispe", size)));
    return box("ftyp", std::string("heic") + std::string(4, '\0') + "mif1heic") +
           box("meta", full_box + handler + properties);
}

// All the rows go into one deflate stream and one strip, so a reader working strip by strip has to
// take the whole picture at once. `samples` is 3 for RGB or 4 with alpha.
std::string one_strip_tiff(std::uint32_t width, std::uint32_t height, int samples) {
    const std::string row(std::size_t{width} * static_cast<std::size_t>(samples) * 2, '\0');
    z_stream zip{};
    deflateInit(&zip, 1);
    std::string strip;
    std::vector<char> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        zip.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            zip.next_out = reinterpret_cast<Bytef*>(out.data());
            zip.avail_out = static_cast<uInt>(out.size());
            deflate(&zip, flush);
            strip.append(out.data(), out.size() - zip.avail_out);
        } while (zip.avail_out == 0);
    }
    deflateEnd(&zip);
    // The header, the directory, the bits of each sample, then the strip.
    const bool alpha = samples > 3;
    // Must match the number of entry() calls below, as the offsets are worked out from it before
    // anything is written. For three samples bits_at is 8 + 2 + 120 + 4 = 134 and strip_at 140.
    const std::uint32_t entries = alpha ? 11 : 10;
    const std::uint32_t bits_at = 8 + 2 + entries * 12 + 4;
    const std::uint32_t strip_at = bits_at + static_cast<std::uint32_t>(samples) * 2;
    std::string tiff = "II*";
    tiff += '\0';
    put32_le(tiff, 8);
    put16_le(tiff, entries);
    // An entry's last four bytes hold the value itself when it fits, and otherwise its offset in
    // the file. A single 16-bit value takes the first two, with zeros after it. TIFF wants the
    // entries in ascending order of tag.
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        put16_le(tiff, tag);
        put16_le(tiff, type);
        put32_le(tiff, count);
        if (type == 3 && count == 1) {
            put16_le(tiff, value);
            put16_le(tiff, 0);
        } else {
            put32_le(tiff, value);
        }
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    // Three or four 16-bit values do not fit in four bytes, so this one holds the offset where
    // they are written after the directory.
    entry(258, 3, static_cast<std::uint32_t>(samples), bits_at);
    entry(259, 3, 1, 8);  // deflate
    entry(262, 3, 1, 2);  // RGB
    entry(273, 4, 1, strip_at);
    entry(277, 3, 1, static_cast<std::uint32_t>(samples));
    entry(278, 4, 1, height);  // one strip
    entry(279, 4, 1, static_cast<std::uint32_t>(strip.size()));
    entry(284, 3, 1, 1);  // samples together
    if (alpha) entry(338, 3, 1, 2);  // unassociated alpha
    put32_le(tiff, 0);  // no next directory
    for (int i = 0; i < samples; ++i) put16_le(tiff, 16);
    return tiff + strip;
}

// 35 bytes for any size up to 65,535 a side: the image covers the whole screen, but its data ends
// before the first pixel.
std::string empty_gif(std::uint32_t width, std::uint32_t height) {
    std::string gif = "GIF89a";
    put16_le(gif, width);
    put16_le(gif, height);
    gif += std::string("\x80\x00\x00", 3);                 // a table of two colours
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);     // black, white
    gif += ',';                                            // the image
    put16_le(gif, 0);
    put16_le(gif, 0);
    put16_le(gif, width);
    put16_le(gif, height);
    gif += '\0';
    // A minimum code size of 2 makes 4 the clear code and 5 the end code. Packed from the low
    // bits, 0x2C holds 100 and then 101. The bytes before it are the code size and the block's
    // length of 2; the last zero ends the blocks.
    gif += std::string("\x02\x02\x2C\x00\x00", 5);  // codes of 3 bits: clear, end
    gif += ';';
    return gif;
}

}  // namespace brivo::hostile
