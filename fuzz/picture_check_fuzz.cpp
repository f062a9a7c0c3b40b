// The PNG and JPEG checks: any bytes are accepted or refused, never a crash.
// The first byte chooses the check, so one corpus feeds both.
#include "extract/picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] & 1) {
        (void)brivo::check_png_complete(bytes);
    } else {
        (void)brivo::check_jpeg_complete(bytes);
    }
    return 0;
}
