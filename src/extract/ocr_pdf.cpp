/*
 * Turns the first pages of a PDF into recognised text. ocr_pdf_pages opens the document in the
 * engine and wraps size, rendering, recognition and the clock as callbacks; ocr_page_walk then
 * drives them page by page and joins the texts. The callbacks hold the document, its page count
 * and a damage flag by reference, so they are good only while ocr_pdf_pages runs. The walk relies
 * on the order size, then render, because the size step sets the flag that the render step reads.
 * A document found unreadable fails whole, while another page's failure keeps the text gathered
 * before it.
 */
#include "extract/ocr_pdf.h"

#include "common/log.h"
#include "extract/internal/readers.h"

#include <fcntl.h>
#include <unistd.h>
#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace brivo::extract {

using extract::internal::count_chars;
using extract::internal::crlf_to_lf;

namespace {

constexpr std::string_view kTarget = "brivo_lib::extract::ocr";
// A point is 1/72 inch, so an A4 page of 595 × 842 points becomes 1653 × 2339 pixels.
constexpr float kScale = 200.0f / 72.0f;
constexpr float kLongestSide = 2600.0f;
// The walk cuts the elapsed time to whole seconds and asks for more than 59, so it stops from 60 s
// on: 59.9 s still counts as 59.
constexpr auto kTimeLimit = std::chrono::seconds(59);

std::uint32_t round_side(float side) {
    const float rounded = std::round(side);  // halves away from zero
    // Written as a negation so that NaN, which fails every comparison, also gives 1.
    if (!(rounded >= 1.0f)) {
        return 1;
    }
    // As a float the literal is 2^32, so whatever would not fit the integer is caught before a
    // conversion that would be undefined.
    return rounded >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(rounded);
}

// Serves failures of both the opening and the page count. A stopped reader gets the same text as a
// bad format, and that exact text is what ocr_page_walk compares to give a document up.
ocr::OcrError open_error(const PdfEngineError& error) {
    switch (error.code) {
        case kPdfErrFormat:
        case kPdfErrStopped:
            return ocr::OcrError::pdf(std::string(kPdfUnreadable));
        case kPdfErrPassword:
            return ocr::OcrError::pdf("protetto da password");
        case kPdfErrNoReaderNow:
            return ocr::OcrError::pdf_unavailable_now(error.message);
        default:
            return ocr::OcrError::pdf(fmt::format("apertura non riuscita (codice {}): {}", error.code,
                                             error.message));
    }
}

}  // namespace

PixelSize ocr_render_size(double width_points, double height_points) {
    // The engine reports 32-bit floats; the arithmetic stays in them.
    float w = static_cast<float>(width_points);
    float h = static_cast<float>(height_points);
    // NaN needs its own test, since NaN < 1 is false.
    w = std::isnan(w) || w < 1.0f ? 1.0f : w;
    h = std::isnan(h) || h < 1.0f ? 1.0f : h;
    w *= kScale;
    h *= kScale;
    // Only shrinks, by one factor for both sides: 1440 × 720 points scale to 4000 × 2000 pixels, s
    // is 0.65, and the result is 2600 × 1300. On a very thin page the short side may round to 0,
    // which round_side lifts to 1.
    const float s = std::min(1.0f, kLongestSide / std::max(w, h));
    return {round_side(w * s), round_side(h * s)};
}

std::expected<ExtractedText, ocr::OcrError> ocr_page_walk(const OcrWalkParts& parts,
                                                     const std::vector<UiLanguage>& languages,
                                                     std::size_t max_chars, std::uint32_t max_pages) {
    const Clock::time_point start = parts.now();
    ExtractedText result;
    for (std::uint32_t i = 0; i < max_pages; ++i) {
        const int index = static_cast<int>(i);
        std::optional<PdfPageSize> points = parts.page_size(index);
        if (!points) {
            break;
        }
        // Tested between pages only: a slow page is never interrupted.
        if (result.pages > 0 &&
            std::chrono::duration_cast<std::chrono::seconds>(parts.now() - start) > kTimeLimit) {
            log_info(kTarget, "OCR: tempo esaurito dopo {} pagine", result.pages);
            break;
        }
        const PixelSize size = ocr_render_size(points->width, points->height);
        // The lambda brings a failed render, a malformed image and a failed recognition to one
        // result, so the choice between giving up and keeping earlier text is made once below.
        std::expected<std::string, ocr::OcrError> page_text = [&]() -> std::expected<std::string, ocr::OcrError> {
            auto image = parts.render(index, size);
            if (!image) {
                return std::unexpected(image.error());
            }
            if (image->width < 1 || image->height < 1 ||
                image->pixels.size() != std::size_t{image->width} * image->height * 4) {
                return std::unexpected(ocr::OcrError::bad_image(fmt::format(
                    "{}×{} con {} byte", image->width, image->height, image->pixels.size())));
            }
            return parts.recognise(*image, languages);
        }();
        if (!page_text) {
            // A damaged document is given up whole, whatever its first pages gave.
            if (page_text.error() == ocr::OcrError::pdf(std::string(kPdfUnreadable))) {
                return std::unexpected(page_text.error());
            }
            // The test is on text, not on pages: when the earlier pages were all blank there is
            // nothing to keep, and the error is returned.
            if (!result.text.empty()) {
                log_warn(kTarget, "OCR pagina {}: {}", i + 1, ocr::display_ocr_error(page_text.error()));
                break;
            }
            ocr::OcrError error = page_text.error();
            if (error.kind == ocr::OcrError::Kind::Pdf) {
                error.message = fmt::format("pagina {}: {}", i + 1, error.message);
            }
            return std::unexpected(std::move(error));
        }
        // A blank page after some text still adds its line end, so "A", "", "B" give "A\n\nB";
        // blank pages at the start add nothing.
        if (!result.text.empty()) {
            result.text += '\n';
        }
        result.text += extract::internal::crlf_to_lf(*page_text);
        ++result.pages;
        // Counts characters, not bytes. The page that crosses the limit is added whole and the
        // excess is cut after the loop.
        if (extract::internal::count_chars(result.text) >= max_chars) {
            break;
        }
    }
    result.text = truncate_chars(result.text, max_chars);
    return result;
}

std::expected<ExtractedText, ocr::OcrError> ocr_pdf_pages(const std::filesystem::path& path,
                                                     const std::filesystem::path& engine_folder,
                                                     const std::vector<UiLanguage>& languages,
                                                     std::size_t max_chars, std::uint32_t max_pages) {
    // Tested first, so that no reader process is started for a request that cannot be recognised.
    if (languages.empty()) {
        return std::unexpected(ocr::OcrError::languages_missing({}));
    }
    auto engine = bind_pdfium(engine_folder);
    if (!engine) {
        std::string text = display_extract_error(engine.error());
        if (engine.error().kind == ExtractError::Kind::PdfUnavailableNow) {
            return std::unexpected(ocr::OcrError::pdf_unavailable_now(std::move(text)));
        }
        return std::unexpected(ocr::OcrError::pdf(std::move(text)));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ocr::OcrError::pdf(IoError::from_errno(errno).text()));
    }
    auto doc = (*engine)->open(fd);
    ::close(fd);
    if (!doc) {
        return std::unexpected(open_error(doc.error()));
    }
    const PdfEngine& pdf = **engine;
    auto count = pdf.page_count(*doc);
    if (!count) {
        return std::unexpected(open_error(count.error()));
    }
    // A page of the tree that cannot be loaded, or a render past the limits,
    // makes the document damaged; the walk ends only past the last page.
    bool damaged = false;
    OcrWalkParts parts;
    parts.page_size = [&](int index) -> std::optional<PdfPageSize> {
        if (index >= *count) {
            return std::nullopt;
        }
        auto size = pdf.page_size(*doc, index);
        damaged = !size;
        return size ? *size : PdfPageSize{1, 1};
    };
    parts.render = [&](int index, PixelSize size) -> std::expected<ocr::RgbaImage, ocr::OcrError> {
        if (damaged) {
            return std::unexpected(ocr::OcrError::pdf(std::string(kPdfUnreadable)));
        }
        ocr::RgbaImage image;
        image.width = size.width;
        image.height = size.height;
        // render_rgba accepts only a buffer of exactly width × height × 4 bytes; the widening to
        // size_t comes before the product.
        image.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
        auto done = pdf.render_rgba(*doc, index, size.width, size.height, image.pixels);
        if (!done) {
            if (done.error().code == kPdfErrStopped || done.error().code == kPdfErrPage) {
                return std::unexpected(ocr::OcrError::pdf(std::string(kPdfUnreadable)));
            }
            return std::unexpected(ocr::OcrError::pdf("render non riuscito: " + done.error().message));
        }
        return image;
    };
    parts.recognise = [](const ocr::RgbaImage& image, const std::vector<UiLanguage>& wanted) {
        return ocr_rgba(image, wanted);
    };
    parts.now = [] { return Clock::now(); };
    return ocr_page_walk(parts, languages, max_chars, max_pages);
}

}  // namespace brivo::extract
