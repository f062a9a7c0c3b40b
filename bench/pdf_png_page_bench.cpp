// A 50-megapixel PNG (10,000 x 5,000) made into a one-page PDF with
// combine_into_pdf: the peak resident memory of this process (the program's
// side: decoding, flattening and handing the pixels to the PDF reader) while
// the page is made, and the time taken. The reader's own memory is not counted.
// For reference: the RGBA pixels alone are 200 MB.
#include "pdftools/combine.h"

#include <fmt/core.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 10'000;
constexpr int kHeight = 5'000;

// Kibibytes of a "Vm...:" line of /proc/self/status.
long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / fmt::format("brivo-png-page-bench-{}", ::getpid());
    fs::create_directories(root);
    const fs::path png = root / "grande.png";
    {
        // Bands of colour with an alpha ramp: flattened onto white pixel by pixel.
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kWidth, kHeight);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < kHeight; ++y) {
            guchar* row = pixels + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < kWidth; ++x) {
                row[4 * x + 0] = static_cast<guchar>(x / 40);
                row[4 * x + 1] = static_cast<guchar>(y / 20);
                row[4 * x + 2] = static_cast<guchar>((x + y) / 60);
                row[4 * x + 3] = static_cast<guchar>(128 + (x % 128));
            }
        }
        if (!gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr)) return 1;
        g_object_unref(pixbuf);
    }
    // The peak from here on: writing 5 to clear_refs resets it.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long resident_before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto made = brivo::pdftools::combine_into_pdf({png.string()}, BRIVO_RESOURCES_DIR);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!made) {
        fmt::print("combine failed: {}\n", brivo::pdftools::pdf_error_log_form(made.error()));
        return 1;
    }
    fmt::print("PNG {} x {} ({:.1f} MB), PDF {:.1f} MB, {:.2f} s\n", kWidth, kHeight, fs::file_size(png) / 1e6,
               made->size / 1e6, seconds);
    fmt::print("resident before: {:.1f} MiB, peak while making the page: {:.1f} MiB (+{:.1f} MiB)\n",
               resident_before / 1024.0, status_kib("VmHWM") / 1024.0,
               (status_kib("VmHWM") - resident_before) / 1024.0);
    fs::remove_all(root);
    return 0;
}
