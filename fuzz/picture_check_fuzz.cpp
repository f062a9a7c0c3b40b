// The PNG and JPEG checks: any bytes are accepted or refused, never a crash.
// The first byte chooses the check, so one corpus feeds both; the pixel limit
// is the PDF tools' one.
#include "extract/picture_check.h"

namespace {
constexpr std::uint64_t kMaxPixels = 50'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] & 1) {
        (void)brivo::extract::check_png_complete(bytes, kMaxPixels);
    } else {
        (void)brivo::extract::check_jpeg_complete(bytes, kMaxPixels);
    }
    return 0;
}
