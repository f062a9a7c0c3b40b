#include "extract/picture_check.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace brivo {

namespace {

// ---- PNG ------------------------------------------------------------------

struct PngState {
    const PictureSource* source = nullptr;
    std::string error;
    std::jmp_buf jump;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->error = message != nullptr ? message : "PNG non decodificabile";
    std::longjmp(state->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_read_from(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    std::size_t got = 0;
    while (got < size) {
        const std::ptrdiff_t n = (*state->source)(data + got, size - got);
        if (n <= 0) png_error(png, n == 0 ? "PNG troncato" : "lettura non riuscita");
        got += static_cast<std::size_t>(n);
    }
}

// The libpng calls, apart from the function that owns what setjmp must see.
bool png_decode(png_structp png, png_infop info, PngState& state, std::vector<png_byte>& row) {
    png_set_read_fn(png, &state, png_read_from);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (std::uint64_t{width} * height > kMaxCheckedPixels) {
        state.error = "immagine troppo grande";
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

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool cut = false;  // the data ended, or a marker came before a segment's end
    char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->jump, 1);
}

void jpeg_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* error = reinterpret_cast<JpegError*>(info->err);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) error->cut = true;
}

bool jpeg_decode(jpeg_decompress_struct& info, std::span<const std::uint8_t> bytes, std::string& why) {
    info.mem->max_memory_to_use = 512l << 20;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (std::uint64_t{info.image_width} * info.image_height > kMaxCheckedPixels) {
        why = "immagine troppo grande";
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(std::size_t{info.output_width} * info.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

std::expected<void, std::string> check_png_complete(const PictureSource& source) {
    PngState state;
    state.source = &source;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_failed, png_warned);
    if (png == nullptr) return std::unexpected(std::string("decodificatore PNG non disponibile"));
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    volatile bool done = false;
    if (info != nullptr && setjmp(state.jump) == 0) {
        done = png_decode(png, info, state, row);
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (!done) return std::unexpected(state.error.empty() ? std::string("PNG non decodificabile") : state.error);
    return {};
}

std::expected<void, std::string> check_png_complete(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    return check_png_complete([&](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    });
}

std::expected<void, std::string> check_png_file(int fd) {
    off_t at = 0;
    return check_png_complete([&](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, size, at);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) at += n;
            return n;
        }
    });
}

std::expected<void, std::string> check_jpeg_complete(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_failed;
    error.manager.emit_message = jpeg_message;
    std::string why;
    volatile bool done = false;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump) == 0) {
        done = jpeg_decode(info, bytes, why);
    } else {
        why = error.text;
    }
    jpeg_destroy_decompress(&info);
    if (done && error.cut) return std::unexpected(std::string("JPEG troncato"));
    if (!done) return std::unexpected(why.empty() ? std::string("JPEG non decodificabile") : why);
    return {};
}

}  // namespace brivo
