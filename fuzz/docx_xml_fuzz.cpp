// The DOCX main part's walk: any bytes give text (UTF-8) or Damaged, never
// more than the budget allows, and never a crash; so do the glossary's walk
// and the styles' scan. The same bytes read as
// package relationships name no main part outside the package.
#include "extract/internal/readers.h"
#include "common/utf8.h"

#include <cstdlib>
#include <cstring>
#include <optional>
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
    // Every control flagged as showing its placeholder is asked about, in both ways.
    const brivo::extract::internal::PlaceholderLookup placeholders{
        [](std::string_view style) { return style.size() % 2 == 0; },
        [](std::string_view doc_part) -> std::optional<std::string_view> { return doc_part; }};
    auto text = brivo::extract::internal::docx_xml_text(source, kChars, {}, placeholders);
    if (text && (!brivo::utf8::is_valid(*text) || text->size() > 4 * kChars + 3 * 4096)) std::abort();
    // The same bytes as a glossary part and as a styles part.
    at = 0;
    auto glossary = brivo::extract::internal::docx_glossary_texts(source);
    if (glossary && glossary->size() > size) std::abort();
    const auto styles =
        brivo::extract::internal::placeholder_style_ids(std::string_view(reinterpret_cast<const char*>(data), size));
    if (styles.size() > size) std::abort();
    const auto entries =
        brivo::extract::internal::office_document_entries(std::string_view(reinterpret_cast<const char*>(data), size));
    if (entries.size() > 2) std::abort();
    for (const std::string& entry : entries) {
        const std::string name = "/" + entry + "/";
        if (entry.empty() || name.find("//") != std::string::npos || name.find("/../") != std::string::npos ||
            name.find("/./") != std::string::npos || entry.find_first_of(":\\?#") != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
