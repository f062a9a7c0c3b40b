// Combining and extracting against the reader's limits, scaled down: the
// reader's memory and the input cap are both 64 MiB here, as both are 1 GiB in
// the program. Each test sets them before its first reader starts, in a
// process of its own.
#include "pdftools/combine.h"
#include "pdftools/page_extraction.h"

#include "common/text.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace brivo::pdftools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kScaledCap = 64ull << 20;

void scale_limits_down() {
    ::setenv("BRIVO_TEST_PDF_MEMORY_MIB", "64", 1);
    ::setenv("BRIVO_TEST_COMBINE_MAX_BYTES", std::to_string(kScaledCap).c_str(), 1);
    // Under the address sanitizer a reader would keep what it frees in
    // quarantine, where it counts as memory in use: these readers keep none.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=0").c_str(), 1);
}

// For the checks inside the child process: says what went wrong on stderr.
bool holds(bool condition, const std::string& what) {
    if (!condition) std::fprintf(stderr, "%s\n", what.c_str());
    return condition;
}

std::string outcome(const PdfJob<PdfJobResult>& made) {
    if (!made) return pdf_error_log_form(made.error());
    std::string text = "made " + made->name + " with " + std::to_string(made->pages) + " pages, skipped:";
    for (const auto& issue : made->skipped) text += " " + issue.name + " (" + issue.reason + ")";
    return text;
}

// A small JPEG grown to exactly `size` bytes by comment segments, as a photo's
// bytes would: the reader keeps them all until the save.
void padded_jpeg(const fs::path& out, const std::string& small, std::size_t size) {
    std::string bytes = small.substr(0, 2);  // SOI
    std::size_t left = size - small.size();
    while (left > 0) {
        // A segment: FF FE, a 2-byte length that counts itself, the comment.
        std::size_t segment = std::min<std::size_t>(left, 65537);
        if (left - segment > 0 && left - segment < 4) segment -= 4;  // keep room for a last whole segment
        const std::size_t length = segment - 2;
        bytes += '\xFF';
        bytes += '\xFE';
        bytes += static_cast<char>(length >> 8);
        bytes += static_cast<char>(length & 0xFF);
        bytes.append(length - 2, 'c');
        left -= segment;
    }
    bytes += small.substr(2);
    std::FILE* file = std::fopen(out.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// One page whose resources reach an array of `numbers` integers: a file of a
// few bytes a number whose structure costs the reader hundreds a number.
std::string heavy_pdf(std::size_t numbers) {
    std::string array = "[";
    for (std::size_t k = 0; k < numbers; ++k) array += "0 ";
    const std::string bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Properties << /P0 4 0 R >> >> >>",
        array + "]",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < std::size(bodies); ++k) {
        offsets.push_back(out.size());
        out += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    return out + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::size_t files_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Runs `scenario` in a child process, where the limits it sets are read when
// its first reader starts; its folder is gone before that process ends.
void in_a_process_of_its_own(bool (*scenario)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(scenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool photos_just_under_the_cap() {
    scale_limits_down();
    testing::TempDir dir;
    testing::four_colour_image(dir / "small.jpg", 16, 16);
    const std::string small = testing::read_all(dir / "small.jpg");
    // Eight photos together 128 KiB under the cap.
    std::vector<std::string> paths;
    for (int k = 0; k < 8; ++k) {
        const fs::path photo = dir / ("foto" + std::to_string(k) + ".jpg");
        padded_jpeg(photo, small, (kScaledCap - (128 << 10)) / 8);
        paths.push_back(photo.string());
    }
    auto made = combine_into_pdf(paths, testing::engine_folder());
    bool ok = holds(made && made->pages == 8 && made->skipped.empty(), outcome(made));
    ok = holds(!made || made->size > kScaledCap - (128 << 10), "every photo's bytes in the file") && ok;
    return ok;
}

TEST(CombineLimits, PhotosJustUnderTheInputCapAreAllKept) {
    in_a_process_of_its_own(photos_just_under_the_cap);
}

bool inputs_heavy_only_together() {
    scale_limits_down();
    testing::TempDir dir;
    // Each fits the reader alone, well within its memory; five do not.
    std::vector<std::string> paths;
    for (int k = 0; k < 5; ++k) paths.push_back(dir.write("p" + std::to_string(k) + ".pdf", heavy_pdf(40'000)).string());
    const std::size_t before = files_in(dir.path());
    auto made = combine_into_pdf(paths, testing::engine_folder());
    bool ok = holds(!made && pdf_error_text(made.error()) ==
                                 "Questi file sono troppo pesanti da unire tutti insieme: dividi l'unione in più parti.",
                    outcome(made));
    ok = holds(files_in(dir.path()) == before, "nothing written") && ok;
    // One of them alone goes in.
    auto alone = combine_into_pdf({paths[0]}, testing::engine_folder());
    ok = holds(!alone && pdf_error_text(alone.error()) == "Per unire servono almeno due PDF leggibili.",
               "alone: " + outcome(alone)) &&
         ok;
    return ok;
}

TEST(CombineLimits, InputsTooHeavyOnlyTogetherFailTheWholeJobAndWriteNothing) {
    in_a_process_of_its_own(inputs_heavy_only_together);
}

bool an_input_that_fails_alone_too() {
    scale_limits_down();
    testing::TempDir dir;
    const auto a = dir.write("a.pdf", testing::numbered_pdf(2, "alfa"));
    // Far past the reader's memory however it is read.
    const auto heavy = dir.write("pesante.pdf", heavy_pdf(400'000));
    testing::four_colour_image(dir / "c.jpg", 40, 20);
    auto made = combine_into_pdf({a.string(), heavy.string(), (dir / "c.jpg").string()}, testing::engine_folder());
    return holds(made && made->pages == 3 && made->skipped.size() == 1 &&
                     made->skipped[0] == organizer::FileIssue{"pesante.pdf", "è troppo grande da unire"},
                 outcome(made));
}

TEST(CombineLimits, AnInputThatFailsAloneTooIsLeftOutAndTheRestKept) {
    in_a_process_of_its_own(an_input_that_fails_alone_too);
}

bool pages_of_a_file_too_large() {
    scale_limits_down();
    testing::TempDir dir;
    const auto heavy = dir.write("pesante.pdf", heavy_pdf(400'000));
    const std::size_t before = files_in(dir.path());
    auto made = extract_pdf_pages(heavy.string(), "1", testing::engine_folder());
    bool ok = holds(!made && made.error().kind == PdfError::Kind::Nothing &&
                        pdf_error_text(made.error()) == "pesante.pdf: è troppo grande per estrarne le pagine.",
                    outcome(made));
    ok = holds(files_in(dir.path()) == before, "nothing written") && ok;
    {
        ScopedUiLanguage english(UiLanguage::English);
        auto again = extract_pdf_pages(heavy.string(), "1", testing::engine_folder());
        ok = holds(!again && pdf_error_text(again.error()) == "pesante.pdf: it's too large to extract pages from.",
                   "English: " + outcome(again)) &&
             ok;
    }
    return ok;
}

TEST(ExtractLimits, PagesOfAFileTooLargeForTheReaderAreRefusedWithWordsThatSaySo) {
    in_a_process_of_its_own(pages_of_a_file_too_large);
}

}  // namespace
}  // namespace brivo::pdftools
