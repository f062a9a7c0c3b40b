// Hostile pictures, made at test time, and ordinary photos to set beside them:
// small files that once asked the picture checks for gigabytes or minutes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brivo::hostile {

// A readable grey 16 x 16 PNG holding `chunks` zTXt chunks before its data, each
// inflating to `inflated` bytes (1000 of 1 MiB: 1 MB of file, 1 GiB of text).
std::string png_of_text_chunks(int chunks, std::size_t inflated);

// A blank RGBA PNG of 16-bit samples, each row to be unfiltered (Paeth): a
// small file of many bytes to decode (7000 x 7000: 1.1 MB of file, 392 MB).
std::string png_of_blank_rows(std::uint32_t width, std::uint32_t height);

// Progressive grey JPEGs of `width` x `height` pixels:
// headers, the start of the first scan's data, then nothing (240 bytes);
std::string progressive_jpeg_cut(std::uint32_t width, std::uint32_t height);
// a whole first scan, then `scans` scans of the rest of the coefficients, each
// one carrying a coefficient of its first block (`with_data`) or only the runs
// of empty blocks that cover the picture, then the end of the image.
std::string progressive_jpeg_of_scans(std::uint32_t width, std::uint32_t height, int scans, bool with_data);

// A camera's photo encoded with libjpeg: colour, 2 x 2 chroma subsampling, a
// picture with detail everywhere; progressive or in one scan.
std::string photo_jpeg(std::uint32_t width, std::uint32_t height, bool progressive);
// A photo-like RGB PNG.
std::string photo_png(std::uint32_t width, std::uint32_t height);

// ---- Pictures at the callers' limits, and the other formats the chat takes ----

// A plain colour JPEG (a gradient, quick to make): progressive or in one scan,
// its chroma at full resolution (4:4:4) or halved both ways (4:2:0).
std::string plain_jpeg(std::uint32_t width, std::uint32_t height, bool progressive, bool full_chroma);
// A blank PNG of `bit_depth` bits a sample and `colour_type` (2: RGB, 3: a
// palette of two colours, 6: RGBA), its rows unfiltered.
std::string plain_png(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth);

// Files of a few bytes that declare `width` x `height` pixels:
// a BMP of 8-bit run-length data that ends at once (64 bytes);
std::string run_length_bmp(std::uint32_t width, std::uint32_t height);
// a lossless WebP whose every pixel costs no bit (28 bytes; sides up to 16,384);
std::string lossless_webp(std::uint32_t width, std::uint32_t height);
// a GIF whose one image holds no pixel data (35 bytes);
std::string empty_gif(std::uint32_t width, std::uint32_t height);
// an animated WebP of `frames` frames of one pixel each on a canvas of that size;
std::string animated_webp(std::uint32_t width, std::uint32_t height, int frames);
// the start of a HEIF photo: its brand and the metadata that gives its size.
std::string heif_header(std::uint32_t width, std::uint32_t height);
// A blank TIFF of `samples` samples of 16 bits a pixel (RGB, then alpha),
// deflated in one strip: libtiff decodes the strip whole.
std::string one_strip_tiff(std::uint32_t width, std::uint32_t height, int samples);

}  // namespace brivo::hostile
