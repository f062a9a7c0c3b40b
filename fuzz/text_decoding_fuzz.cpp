// Decoding the first bytes of a text file: always UTF-8 out, line ends LF.
#include "extract/internal/readers.h"
#include "common/utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = brivo::extract::internal::normalise_line_ends(brivo::extract::internal::decode_text_bytes(bytes));
    if (!brivo::utf8::is_valid(text) || text.find('\r') != std::string::npos) std::abort();
    return 0;
}
