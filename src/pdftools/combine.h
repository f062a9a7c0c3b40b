// Combining PDFs and images into one new PDF: every page of every PDF and one
// page per image, in list order, beside the first input used. Inputs that cannot
// be used are left out with a reason; the job fails only on its size limits, an
// engine it cannot use, nothing usable, or one PDF with nothing else.
#pragma once

#include "pdftools/pdf_output.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::pdftools {

inline constexpr std::uint64_t kMaxCombineBytes = 1'073'741'824;
inline constexpr std::uint64_t kMaxPngPixelsTotal = 150'000'000;

// Bytes as GiB with one decimal ("1,5" in Italian, "1.5" in English).
std::string format_gib(std::uint64_t bytes);
// "{base}.pdf", "{base} e un altro.pdf", "{base} e altre 2.pdf", "{base} and 2 others.pdf" ...
std::string combined_pdf_name(const std::string& first_path, std::size_t others, bool images_only);

// The blocking job of pdf_combine.
PdfJob<PdfJobResult> combine_into_pdf(const std::vector<std::string>& paths,
                                      const std::filesystem::path& engine_folder);

}  // namespace brivo::pdftools
