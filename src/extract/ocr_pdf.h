// Text recognition of scanned PDFs: the first pages rendered through the PDF
// engine and read by ocr_rgba, bounded in pages, characters and time.
// Blocking: the caller runs it on the blocking pool. Logs under
// "brivo_lib::extract::ocr".
#pragma once

#include "common/runtime.h"
#include "extract/extract.h"
#include "extract/pdf_engine.h"
#include "ocr/ocr.h"

#include <functional>
#include <optional>
#include <vector>

namespace brivo::extract {

// The recognised text (at most max_chars characters) and the number of pages
// whose text was recognised and added.
std::expected<ExtractedText, ocr::OcrError> ocr_pdf_pages(const std::filesystem::path& path,
                                                     const std::filesystem::path& engine_folder,
                                                     const std::vector<UiLanguage>& languages,
                                                     std::size_t max_chars, std::uint32_t max_pages);

// The pixel size a page is rendered at: 200 dots per inch, the longer side at
// most 2,600 pixels, every side at least 1 point before and 1 pixel after.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize ocr_render_size(double width_points, double height_points);

// The page walk with its collaborators as parameters, so tests can stand in
// for the engine, the recogniser and the clock.
struct OcrWalkParts {
    // Size of page `index` in points; nothing when the page cannot be loaded.
    std::function<std::optional<PdfPageSize>(int index)> page_size;
    // The page rendered at exactly that size, or a Pdf error.
    std::function<std::expected<ocr::RgbaImage, ocr::OcrError>(int index, PixelSize size)> render;
    std::function<std::expected<std::string, ocr::OcrError>(const ocr::RgbaImage&,
                                                       const std::vector<UiLanguage>&)>
        recognise;
    std::function<Clock::time_point()> now;
};
std::expected<ExtractedText, ocr::OcrError> ocr_page_walk(const OcrWalkParts& parts,
                                                     const std::vector<UiLanguage>& languages,
                                                     std::size_t max_chars, std::uint32_t max_pages);

}  // namespace brivo::extract
