// The DOCX main part's walk: any bytes give text (UTF-8) or Damaged, never
// more than the budget allows, and never a crash. The same bytes read as
// package relationships name no main part outside the package.
#include "extract/internal/readers.h"
#include "common/utf8.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    brivo::extract::internal::XmlSource source = [&](char* buffer, std::size_t want) -> std::ptrdiff_t {
        const std::size_t n = std::min(want, size - at);
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    };
    constexpr std::size_t kChars = 200;
    auto text = brivo::extract::internal::docx_xml_text(source, kChars);
    if (text && (!brivo::utf8::is_valid(*text) || text->size() > 4 * kChars + 3 * 4096)) std::abort();
    const auto entry =
        brivo::extract::internal::office_document_entry(std::string_view(reinterpret_cast<const char*>(data), size));
    if (entry) {
        const std::string name = "/" + *entry + "/";
        if (entry->empty() || name.find("//") != std::string::npos || name.find("/../") != std::string::npos ||
            name.find("/./") != std::string::npos || entry->find_first_of(":\\?#") != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
