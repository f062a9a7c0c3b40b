// Reading speed against the command-line tools on the same work:
//  - plain text files of each kind the decoder tells apart, processor time
//    per read (no tool to compare: the figures stand against the same run on
//    an older build);
//  - a Word file flooded with namespace declarations, processor time of the
//    read against the same amount of markup without them;
//  - text extraction of a generated corpus of PDFs, against `pdftotext -l N`;
//  - recognition of scanned pages, per page, against the `tesseract` command.
// Prints the ratios (ours / theirs: below 1 is faster). Usage:
//   bench_extract [documents=20] [pages=10] [scanned pages=3]
#include "common/utf8.h"
#include "extract/extract.h"
#include "extract/ocr_pdf.h"
#include "fixtures/pdf_fixtures.h"
#include "unit/extract/docx_builder.h"
#include "ocr/environment.h"

#include <cairo.h>
#include <fmt/core.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brivo;
using Seconds = std::chrono::duration<double>;

namespace {

template <typename F>
double timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// The processor time `work` takes on this thread: steadier than the wall
// clock on a machine shared with other work.
template <typename F>
double processor_timed(F&& work) {
    const auto now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double start = now();
    work();
    return now() - start;
}

// Processor seconds per read of `file` over `reads` reads, and what the last
// read gave.
std::pair<double, std::string> processor_per_read(const fs::path& file, int reads, const fs::path& engine) {
    std::string outcome;
    const double each = processor_timed([&] {
        for (int i = 0; i < reads; ++i) {
            auto read = extract::extract_text(file, SIZE_MAX, 1, engine);
            outcome = read ? fmt::format("{} characters", utf8::count_chars(read->text))
                           : extract::display_extract_error(read.error());
        }
    }) / reads;
    return {each, outcome};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void run_or_die(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "failed: {}\n", command);
        std::exit(1);
    }
}

// Pages of pseudo-prose, 50 lines of about 90 characters.
std::string corpus_document(std::mt19937& random, int pages) {
    static const char* words[] = {"fattura", "documento", "importo", "scadenza", "cliente", "invoice",
                                  "amount", "total", "payment", "contratto", "servizio", "data",
                                  "numero", "pagina", "report", "summary", "account", "banca"};
    std::vector<fixtures::TextPage> document;
    for (int p = 0; p < pages; ++p) {
        fixtures::TextPage page;
        for (int line = 0; line < 50; ++line) {
            std::string text;
            while (text.size() < 90) {
                text += words[random() % std::size(words)];
                text += ' ';
            }
            page.lines.push_back(text);
        }
        document.push_back(page);
    }
    return fixtures::text_pdf(document);
}

// `line` repeated past 300 KiB of `unit`-byte units, more than the plain-text
// reader's 256 KiB.
template <typename String>
String repeated(const String& line, std::size_t unit = 1) {
    String out;
    while (out.size() * unit < 300 * 1024) out += line;
    return out;
}

std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// Plain texts in the encodings and shapes the decoder tells apart.
std::vector<std::pair<std::string, std::string>> plain_texts() {
    const std::string utf8 = repeated<std::string>("Perch\xC3\xA9 la citt\xC3\xA0 \xC3\xA8 pi\xC3\xB9 bella, disse.\n");
    const std::string windows = repeated<std::string>("\x93Perch\xE9 la citt\xE0 \xE8 pi\xF9 bella\x85\x94 disse.\r\n");
    std::string hole = utf8;
    hole.replace(12288, 4096, std::string(4096, '\0'));
    return {
        {"UTF-8", utf8},
        {"windows-1252", windows},
        {"UTF-8, then windows-1252", utf8.substr(0, 150 * 1024) + windows.substr(0, 150 * 1024)},
        {"UTF-16LE without a mark",
         utf16le(repeated<std::u16string>(u"Perch\u00E9 la citt\u00E0 \u00E8 pi\u00F9 bella.\r\n", 2))},
        {"UTF-16LE Chinese without a mark",
         utf16le(repeated<std::u16string>(u"\u4F1A\u8BAE\u7EAA\u8981\uFF1A\u9884\u7B97\u5DF2\u6279\u51C6\uFF0C"
                                          u"\u4E0B\u6B21\u4F1A\u8BAE\u5728\u5468\u4E94\u3002 2024\r\n", 2))},
        {"UTF-8 with a 4 KiB hole of NULs", hole},
    };
}

void save_png(const fixtures::RgbaPicture& picture, const fs::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(picture.width), static_cast<int>(picture.height));
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &picture.pixels[(size_t{y} * picture.width + x) * 4];
            row[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
    ocr::prepare_ocr_environment(argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 20;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 10;
    const int scanned = argc > 3 ? std::atoi(argv[3]) : 3;
    const fs::path engine = BRIVO_RESOURCES_DIR;
    const fs::path work = fs::temp_directory_path() / fmt::format("brivo-bench-{}", getpid());
    fs::create_directories(work);

    // ---- plain text --------------------------------------------------------------
    fmt::print("plain text: 256 KiB read of a 300 KiB file, decoded\n");
    for (const auto& [kind, bytes] : plain_texts()) {
        const fs::path file = work / "plain.txt";
        write_file(file, bytes);
        const auto [each, outcome] = processor_per_read(file, 100, engine);
        fmt::print("  {}: {:.3f} ms of processor per read ({})\n", kind, each * 1000, outcome);
    }

    // ---- Word: a namespace flood -----------------------------------------------
    // 250 nested elements each declaring the same 1,900 prefixes around 4.2
    // million empty paragraphs, 95 KB packed; beside it the same amount of
    // markup without declarations. What the end-to-end tests once bounded by
    // the wall clock.
    {
        const std::string flood = testing::namespace_flood_xml("Verbale n. 7", 250, 1900, 4'200'000);
        const std::size_t plain_size = testing::namespace_flood_xml("Verbale n. 7", 250, 0, 4'200'000).size();
        const int padding = static_cast<int>((flood.size() - plain_size) / 6);
        const fs::path flooded = work / "prefissi.docx";
        const fs::path plain = work / "semplice.docx";
        testing::write_zip(flooded, {{"word/document.xml", flood}});
        testing::write_zip(plain, {{"word/document.xml",
                                    testing::namespace_flood_xml("Verbale n. 7", 250, 0, 4'200'000 + padding)}});
        fmt::print("Word: {} bytes of markup, 250 x 1,900 namespace declarations around 4.2 million paragraphs\n",
                   flood.size());
        for (const auto& [kind, file] : {std::pair{"flooded", flooded}, std::pair{"without declarations", plain}}) {
            const auto [each, outcome] = processor_per_read(file, 3, engine);
            fmt::print("  {}: {:.0f} ms of processor per read ({})\n", kind, each * 1000, outcome);
        }
    }

    // ---- text extraction ----------------------------------------------------
    // No documents asked for: nothing to read or time.
    if (documents > 0) {
        std::mt19937 random(42);
        std::vector<fs::path> corpus;
        for (int d = 0; d < documents; ++d) {
            corpus.push_back(work / fmt::format("doc{}.pdf", d));
            write_file(corpus.back(), corpus_document(random, pages));
        }
        std::size_t characters = 0;
        extract::extract_text(corpus.front(), 1, 1, engine);  // binds the engine outside the timing
        const double ours = timed([&] {
            for (const auto& pdf : corpus) {
                auto read = extract::extract_text(pdf, SIZE_MAX, static_cast<std::uint32_t>(pages), engine);
                if (!read) {
                    fmt::print(stderr, "{}\n", extract::display_extract_error(read.error()));
                    std::exit(1);
                }
                characters += read->text.size();
            }
        });
        const double theirs = timed([&] {
            for (const auto& pdf : corpus) {
                run_or_die(fmt::format("pdftotext -q -l {} '{}' '{}.txt'", pages, pdf.string(), pdf.string()));
            }
        });
        fmt::print("text extraction: {} PDFs x {} pages, {} bytes of text\n", documents, pages, characters);
        fmt::print("  ours {:.3f} s, pdftotext -l {} {:.3f} s, ratio {:.2f}\n", ours, pages, theirs,
                   ours / theirs);
    }

    // ---- recognition ----------------------------------------------------------
    if (scanned > 0) {
        std::vector<fixtures::PicturePage> scan;
        for (int p = 0; p < scanned; ++p) {
            scan.push_back(fixtures::scanned_page(
                {"Spettabile cliente,", "le inviamo la fattura numero " + std::to_string(100 + p),
                 "relativa al servizio di manutenzione.", "Total amount due: 1,234.56 EUR",
                 "Payment within thirty days.", "Cordiali saluti"},
                595, 842, 200, 12));
        }
        const fs::path scan_pdf = work / "scan.pdf";
        write_file(scan_pdf, fixtures::picture_pdf(scan));
        const std::vector<UiLanguage> both = {UiLanguage::Italian, UiLanguage::English};
        const double ocr_ours = timed([&] {
            auto read = extract::ocr_pdf_pages(scan_pdf, engine, both, SIZE_MAX, static_cast<std::uint32_t>(scanned));
            if (!read) {
                fmt::print(stderr, "{}\n", ocr::display_ocr_error(read.error()));
                std::exit(1);
            }
        }) / scanned;
        // The command line gets the same pictures the engine renders, as PNG files.
        for (int p = 0; p < scanned; ++p) {
            fixtures::RgbaPicture picture{scan[p].pixel_width, scan[p].pixel_height, {}};
            picture.pixels.resize(size_t{picture.width} * picture.height * 4, 255);
            for (size_t i = 0; i < size_t{picture.width} * picture.height; ++i) {
                for (int k = 0; k < 3; ++k) {
                    picture.pixels[4 * i + k] = static_cast<std::uint8_t>(scan[p].rgb[3 * i + k]);
                }
            }
            save_png(picture, work / fmt::format("page{}.png", p));
        }
        const double ocr_theirs = timed([&] {
            for (int p = 0; p < scanned; ++p) {
                const fs::path png = work / fmt::format("page{}.png", p);
                run_or_die(fmt::format("tesseract '{}' '{}' -l ita+eng >/dev/null 2>&1", png.string(),
                                       (work / fmt::format("page{}", p)).string()));
            }
        }) / scanned;
        fmt::print("recognition: {} scanned A4 pages at 200 dpi\n", scanned);
        fmt::print("  ours {:.3f} s/page, tesseract {:.3f} s/page, ratio {:.2f}\n", ocr_ours, ocr_theirs,
                   ocr_ours / ocr_theirs);
    }
    fs::remove_all(work);
    return 0;
}
