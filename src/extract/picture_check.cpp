#include "extract/picture_check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace brivo::extract {

namespace {

// Both decoders report a fatal error with longjmp. Each function holding a
// setjmp below owns nothing: what the decoding uses lives in its caller's
// frame or in the decoder's own memory, so a jump skips no destructor.

// ---- PNG ------------------------------------------------------------------

constexpr std::size_t kPngReadBuffer = 64 * 1024;

struct PngState {
    const PictureSource* source = nullptr;
    PictureRefusal refusal;
    std::jmp_buf jump;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->refusal.detail = message != nullptr ? message : "PNG non decodificabile";
    std::longjmp(state->jump, 1);
}

// A side past the limit set below is only warned of before the header is
// refused: the picture is too big rather than damaged.
void png_warned(png_structp png, png_const_charp message) {
    if (message != nullptr && std::strstr(message, "exceeds user limit") != nullptr)
        static_cast<PngState*>(png_get_error_ptr(png))->refusal.kind = PictureRefusal::Kind::TooBig;
}

void png_read_from(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    std::size_t got = 0;
    while (got < size) {
        const std::ptrdiff_t n = (*state->source)(data + got, size - got);
        if (n <= 0) png_error(png, n == 0 ? "PNG troncato" : "lettura non riuscita");
        got += static_cast<std::size_t>(n);
    }
}

bool png_decode(png_structp png, png_infop info, PngState& state, std::uint64_t max_pixels,
                std::vector<png_byte>& row) {
    png_set_read_fn(png, &state, png_read_from);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    // Every ancillary chunk but tRNS is passed over with only its checksum read:
    // none is inflated or kept, so its size and number cost nothing.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The rows inflated below come to at most 8 bytes for each of these pixels.
    if (std::uint64_t{width} * height > max_pixels) {
        state.refusal = {PictureRefusal::Kind::TooBig, "immagine troppo grande"};
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    }
    png_read_end(png, nullptr);  // the chunks after the data, to IEND
    return true;
}

bool png_guarded(png_structp png, png_infop info, PngState& state, std::uint64_t max_pixels,
                 std::vector<png_byte>& row) {
    if (setjmp(state.jump) != 0) return false;
    return png_decode(png, info, state, max_pixels, row);
}

// ---- JPEG -----------------------------------------------------------------

struct JpegCheck {
    jpeg_error_mgr manager;  // first: the decoder hands back its address
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    const char* refusal;  // set when the check itself stopped the decoder
    bool too_big;         // the refusal is for the caller's limits
    int scan;
    std::uint64_t blocks;  // walked by the scans begun so far
    std::uint64_t max_blocks;
};

JpegCheck& check_of(j_common_ptr info) { return *reinterpret_cast<JpegCheck*>(info->err); }

[[noreturn]] void jpeg_stop(JpegCheck& check, const char* why) {
    check.refusal = why;
    std::longjmp(check.jump, 1);
}

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    JpegCheck& check = check_of(info);
    (*info->err->format_message)(info, check.text);
    // Past the memory the caller allows, or past the sides libjpeg takes.
    const int code = info->err->msg_code;
    check.too_big = code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG;
    if (code == JERR_NO_BACKING_STORE) jpeg_stop(check, "JPEG troppo grande da verificare");
    std::longjmp(check.jump, 1);
}

// The data ended, or a marker came before a segment's end: the decoder would
// fill the rest with grey and go on through every later scan.
void jpeg_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) jpeg_stop(check_of(info), "JPEG troncato");
}

// Called before each row of blocks the decoder reads; counts each scan once.
void jpeg_progress(j_common_ptr common) {
    JpegCheck& check = check_of(common);
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number == check.scan) return;
    check.scan = info->input_scan_number;
    if (check.scan > kMaxJpegScans) jpeg_stop(check, "JPEG di troppe scansioni");
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info* component = info->cur_comp_info[i];
        check.blocks += std::uint64_t{component->width_in_blocks} * component->height_in_blocks;
    }
    if (check.blocks > check.max_blocks) jpeg_stop(check, "JPEG di scansioni troppo lunghe da verificare");
}

bool jpeg_decode(jpeg_decompress_struct& info, std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                 std::uint64_t max_memory, JpegCheck& check) {
    info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(max_memory, LONG_MAX));
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (std::uint64_t{info.image_width} * info.image_height > max_pixels) {
        check.refusal = "immagine troppo grande";
        check.too_big = true;
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.progress = &check.progress;
    jpeg_start_decompress(&info);
    // From the decoder's pool: freed with it, wherever a jump comes from.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool jpeg_guarded(jpeg_decompress_struct& info, std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                  std::uint64_t max_memory, JpegCheck& check) {
    if (setjmp(check.jump) != 0) return false;
    return jpeg_decode(info, bytes, max_pixels, max_memory, check);
}

constexpr std::uint64_t kJpegBlockBytes = 64 * 2;

}  // namespace

std::expected<void, PictureRefusal> check_png_complete(const PictureSource& source, std::uint64_t max_pixels) {
    PngState state;
    state.source = &source;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_failed, png_warned);
    if (png == nullptr) {
        return std::unexpected(PictureRefusal{PictureRefusal::Kind::Unreadable, "decodificatore PNG non disponibile"});
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    const bool done = info != nullptr && png_guarded(png, info, state, max_pixels, row);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (done) return {};
    if (state.refusal.detail.empty()) state.refusal.detail = "PNG non decodificabile";
    return std::unexpected(std::move(state.refusal));
}

std::expected<void, PictureRefusal> check_png_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
    std::size_t at = 0;
    return check_png_complete(
        [&](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
            const std::size_t n = std::min(size, bytes.size() - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        max_pixels);
}

std::expected<void, PictureRefusal> check_png_file(int fd, std::uint64_t max_pixels) {
    // The decoder asks for a few bytes at a time (8 for each chunk's header):
    // one pread per 64 KiB instead.
    std::vector<std::uint8_t> buffer(kPngReadBuffer);
    std::size_t start = 0, end = 0;
    off_t at = 0;
    return check_png_complete(
        [&](std::uint8_t* out, std::size_t size) -> std::ptrdiff_t {
            if (start == end) {
                ssize_t n;
                do {
                    n = ::pread(fd, buffer.data(), buffer.size(), at);
                } while (n < 0 && errno == EINTR);
                if (n <= 0) return n;
                at += n;
                start = 0;
                end = static_cast<std::size_t>(n);
            }
            const std::size_t n = std::min(size, end - start);
            std::memcpy(out, buffer.data() + start, n);
            start += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        max_pixels);
}

std::uint64_t jpeg_check_memory(std::uint64_t max_pixels) {
    // Each component: a block for every 64 pixels, and the blocks that round
    // its sides up (a side is at most 65,500 pixels, rounded up by 4 blocks at
    // most); then the decoder's own tables and buffers.
    constexpr std::uint64_t kComponents = 4;
    const std::uint64_t blocks = max_pixels / 64 + 65'536;
    return kComponents * blocks * kJpegBlockBytes + (1u << 20);
}

std::expected<void, PictureRefusal> check_jpeg_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
    return check_jpeg_complete(bytes, max_pixels, jpeg_check_memory(max_pixels));
}

std::expected<void, PictureRefusal> check_jpeg_complete(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                                                        std::uint64_t max_memory) {
    jpeg_decompress_struct info{};
    JpegCheck check{};
    check.max_blocks = kJpegWalksPerBlock * (max_memory / kJpegBlockBytes);
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = jpeg_failed;
    check.manager.emit_message = jpeg_message;
    check.progress.progress_monitor = jpeg_progress;
    jpeg_create_decompress(&info);
    const bool done = jpeg_guarded(info, bytes, max_pixels, max_memory, check);
    jpeg_destroy_decompress(&info);
    if (done) return {};
    const auto kind = check.too_big ? PictureRefusal::Kind::TooBig : PictureRefusal::Kind::Unreadable;
    if (check.refusal != nullptr) return std::unexpected(PictureRefusal{kind, check.refusal});
    return std::unexpected(
        PictureRefusal{kind, check.text[0] != '\0' ? std::string(check.text) : std::string("JPEG non decodificabile")});
}

void PngPixelChunks::feed(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t at = 0;
    auto pass = [&](std::size_t n) {
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(at),
                   piece.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    };
    while (at < piece.size()) {
        const std::size_t left = piece.size() - at;
        if (passing_all_) {
            pass(left);
        } else if (signature_left_ > 0) {
            const std::size_t n = std::min(signature_left_, left);
            signature_left_ -= n;
            pass(n);
        } else if (body_left_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, left));
            body_left_ -= n;
            if (keeping_) {
                pass(n);
            } else {
                at += n;
            }
        } else {
            const std::size_t n = std::min(sizeof header_ - header_have_, left);
            std::memcpy(header_ + header_have_, piece.data() + at, n);
            header_have_ += n;
            at += n;
            if (header_have_ < sizeof header_) break;
            header_have_ = 0;
            const std::uint32_t length = (std::uint32_t{header_[0]} << 24) | (std::uint32_t{header_[1]} << 16) |
                                         (std::uint32_t{header_[2]} << 8) | header_[3];
            const bool critical = (header_[4] & 0x20) == 0;  // an upper-case first letter
            keeping_ = critical || std::memcmp(header_ + 4, "tRNS", 4) == 0;
            passing_all_ = length > 0x7FFFFFFFu;
            body_left_ = std::uint64_t{length} + 4;  // the data, then its checksum
            if (keeping_ || passing_all_) out.insert(out.end(), header_, header_ + sizeof header_);
        }
    }
}

}  // namespace brivo::extract
