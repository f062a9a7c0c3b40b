// Decoding the first bytes of a text file: UTF-8 out without NUL, line ends
// LF; bytes without any NUL are never binary.
#include "extract/internal/readers.h"
#include "common/utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = brivo::extract::internal::decode_text_bytes(bytes);
    if (!decoded) {
        if (bytes.find('\0') == std::string_view::npos) std::abort();
        return 0;
    }
    const std::string text = brivo::extract::internal::normalise_line_ends(*decoded);
    if (!brivo::utf8::is_valid(text) || text.find('\r') != std::string::npos || text.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
