// What the PDF tools' tests share: the engine's folder, the system's PDF tools
// that every made PDF must satisfy, and small image and PDF makers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::testing {

std::filesystem::path engine_folder();

struct CommandOutput {
    int status = -1;
    std::string out;  // standard output and error together
};
CommandOutput run_command(const std::vector<std::string>& args);
// Runs of blanks made one blank (pdfinfo aligns its values with blanks).
std::string squeezed(const std::string& text);

// qpdf --check passes without a warning, pdfinfo says PDF 1.7 with `pages` pages,
// and pdftotext finds markers[k] on page k + 1 (an empty marker is not checked).
void expect_sound_pdf(const std::filesystem::path& pdf, std::size_t pages,
                      const std::vector<std::string>& markers = {});
std::string page_text(const std::filesystem::path& pdf, int page);
// The pixels of page `page` as poppler renders it at 50 dpi (PPM, its header
// first), rendered through a file in `scratch`.
std::string rendered_page(const std::filesystem::path& pdf, int page, const std::filesystem::path& scratch);
// How many bytes of two renderings differ (all of the longer when their sizes do).
std::size_t bytes_apart(const std::string& a, const std::string& b);
// "Page size:" of page `page` from pdfinfo, as "W x H".
std::string page_size(const std::filesystem::path& pdf, int page);

// The processor time, in seconds, that this process's PDF readers have used:
// those still running and those it waited for. The difference across a job
// is what the job's readers spent.
double readers_processor_seconds();

// A 10-page PDF whose page k shows "pagina k".
std::string numbered_pdf(int pages, const std::string& prefix = "pagina");

// A PNG or JPEG of four coloured quadrants (red, green / blue, yellow), through ImageMagick.
void four_colour_image(const std::filesystem::path& out, std::uint32_t width, std::uint32_t height,
                       const std::string& orientation = "");
// A file that holds only a PNG signature and IHDR claiming width x height.
void png_header_only(const std::filesystem::path& out, std::uint32_t width, std::uint32_t height);

}  // namespace brivo::testing
