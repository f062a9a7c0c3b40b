// Page extraction: a page list typed by the user ("pagine 2-5", "1,3,6", "-3",
// en and em dashes) read against a source, and the chosen pages, in the order
// typed, copied into a new PDF beside it.
#pragma once

#include "pdftools/pdf_output.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brivo::pdftools {

struct PageRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const PageRange&) const = default;
};

// Every occurrence of `a` or `b` written as "-".
std::string normalize_page_dashes(std::string_view text, char32_t a, char32_t b);
// The trimmed token as an unsigned 32-bit number with an optional leading "+", or
// the invalid-item sentence naming `item`.
std::expected<std::uint32_t, std::string> parse_page_number(std::string_view token, std::string_view item);
// The list text read against a source of `page_count` pages; the Pages sentence
// of the first wrong item, or of an empty list.
std::expected<std::vector<PageRange>, std::string> parse_page_list(std::string_view text, std::uint32_t page_count);
// "{base} - pagine {list}.pdf" ("pagina" for a single page; English "page(s)").
std::string extracted_pdf_name(const std::string& source_path, const std::vector<PageRange>& ranges);

// The blocking job of pdf_extract.
PdfJob<PdfJobResult> extract_pdf_pages(const std::string& path, const std::string& pages,
                                       const std::filesystem::path& engine_folder);

}  // namespace brivo::pdftools
