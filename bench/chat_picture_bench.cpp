// Reading a photographed page attached to the chat against the command-line
// tools on the same file: `convert -resize 2600x2600` then `tesseract`. Prints
// both times (best of the runs) and the ratio (ours / theirs; the goal is 1.2 or
// less). Usage: bench_chat_picture [runs=3]
#include "chat/attach/attach.h"
#include "fixtures/pdf_fixtures.h"
#include "ocr/environment.h"

#include <fmt/core.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brivo;
using Seconds = std::chrono::duration<double>;

namespace {

// Runs the callable once and returns the elapsed seconds as a fraction. The steady clock cannot be
// set back, so a clock adjustment during a run does not distort the result.
template <typename F>
double timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// A printed page photographed at 5000 × 3000: lines of black text on white.
void write_photo(const fs::path& path) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 18; ++i)
        lines.push_back(fmt::format("Riga {} della bolletta: importo {},50 euro, scadenza {} marzo 2026", i, 10 * i, i));
    const auto picture = fixtures::text_picture(lines, 5000, 3000, 110);
    // The pixbuf borrows the pixels without copying them, and the null destroy callback leaves
    // them to picture, which must outlive it. The stride is width * 4 because a pixel is four
    // bytes, alpha included.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(picture.width), static_cast<int>(picture.height),
                                                 static_cast<int>(picture.width * 4), nullptr, nullptr);
    // JPEG has no alpha channel, so the page is flattened first. Both checkerboard colours are
    // white, which makes the 16-pixel checks a plain white ground, and the size stays the same.
    GdkPixbuf* opaque = gdk_pixbuf_composite_color_simple(pixbuf, gdk_pixbuf_get_width(pixbuf),
                                                          gdk_pixbuf_get_height(pixbuf), GDK_INTERP_NEAREST, 255,
                                                          16, 0xffffffff, 0xffffffff);
    if (!gdk_pixbuf_save(opaque, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr)) std::exit(1);
    g_object_unref(opaque);
    g_object_unref(pixbuf);
}

}  // namespace

int main(int argc, char** argv) {
    ocr::prepare_ocr_environment(argv);
    // With no argument there are 3 runs. atoi gives 0 for text that is not a number, and max
    // raises that, or a negative count, to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path folder = fs::temp_directory_path() / fmt::format("brivo-picture-bench-{}", ::getpid());
    fs::create_directories(folder);
    const fs::path photo = folder / "pagina.jpg";
    write_photo(photo);

    // Both start far above a real timing, so the first run replaces them through std::min.
    double ours = 1e9, theirs = 1e9;
    std::size_t chars = 0;
    for (int run = 0; run < runs; ++run) {
        // A failed read ends the process inside the timed call, so its time cannot enter the
        // minimum.
        ours = std::min(ours, timed([&] {
            auto read = chat::read_chat_attachment(photo, {}, {"it", "en"}, true);
            if (!read) {
                fmt::print("lettura non riuscita: {}\n", chat::chat_attachment_error_text(read.error()));
                std::exit(1);
            }
            chars = read->text.size();
        }));
        // The && starts tesseract only after convert has succeeded, and the redirection applies to
        // tesseract alone. Writing and rereading the reduced PNG is part of the measured time.
        const std::string command = fmt::format(
            "convert '{0}' -resize 2600x2600 '{1}/ridotta.png' && tesseract '{1}/ridotta.png' - -l ita+eng >/dev/null 2>&1",
            photo.string(), folder.string());
        theirs = std::min(theirs, timed([&] {
            if (std::system(command.c_str()) != 0) {
                fmt::print("convert o tesseract non riusciti\n");
                std::exit(1);
            }
        }));
    }
    fs::remove_all(folder);
    fmt::print("picture 5000x3000 JPEG, {} runs, {} bytes of text read\n", runs, chars);
    fmt::print("read_chat_attachment      {:.3f} s\n", ours);
    fmt::print("convert + tesseract       {:.3f} s\n", theirs);
    fmt::print("ratio (goal <= 1.2)       {:.2f}\n", ours / theirs);
    return 0;
}
