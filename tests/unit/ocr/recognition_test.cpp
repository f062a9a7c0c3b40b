// Recognition itself: image checks, Italian and English text, image files,
// and one thread per recognition.
#include "ocr/ocr.h"

#include "fixtures/pdf_fixtures.h"
#include "support/temp_dir.h"

#include <cairo.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace brivo::ocr {
namespace {

namespace fs = std::filesystem;
// Every recognition in these tests gets both languages, so one picture can mix Italian and English
// lines.
const std::vector<UiLanguage> kBoth = {UiLanguage::Italian, UiLanguage::English};

RgbaImage image_of(const fixtures::RgbaPicture& picture) {
    return {picture.width, picture.height, picture.pixels};
}

TEST(OcrRgba, RefusesBuffersThatDoNotMatchTheirSize) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t bytes;
        const char* message;
    };
    // RGBA takes four bytes per pixel, so 2×2 needs 16, and 15 and 17 miss by one on either side.
    // For 0×2 and 3×0 the zero bytes do equal width × height × 4, so these cases show that an
    // empty side is refused on its own account.
    const Case cases[] = {
        {2, 2, 15, "2×2 con 15 byte"},
        {2, 2, 17, "2×2 con 17 byte"},
        {0, 2, 0, "0×2 con 0 byte"},
        {3, 0, 0, "3×0 con 0 byte"},
    };
    for (const Case& c : cases) {
        auto result = ocr_rgba({c.width, c.height, std::vector<std::uint8_t>(c.bytes, 255)}, kBoth);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), OcrError::bad_image(c.message));
    }
}

TEST(OcrRgba, ReadsItalianAndEnglishInReadingOrder) {
    auto picture = fixtures::text_picture(
        {"Gentile cliente, la fattura è pronta.", "Please find the invoice attached."}, 1400, 260, 36);
    auto text = ocr_rgba(image_of(picture), kBoth);
    ASSERT_TRUE(text.has_value()) << display_ocr_error(text.error());
    // Single words are searched instead of whole lines, so a slip in another word doesn't fail the
    // test. Punctuation attached to a listed word must still be read.
    for (const char* word : {"Gentile", "cliente,", "fattura", "pronta.", "Please", "invoice", "attached."}) {
        EXPECT_NE(text->find(word), std::string::npos) << word << " in: " << *text;
    }
    EXPECT_NE(text->find('\n'), std::string::npos);
    // A missing word gives npos, the largest value, so this comparison alone would pass if
    // "Please" were absent. The loop above covers that.
    EXPECT_LT(text->find("Gentile"), text->find("Please"));
    EXPECT_EQ(text->back() == '\n', false);

    auto blank = fixtures::text_picture({}, 200, 100);
    auto nothing = ocr_rgba(image_of(blank), kBoth);
    ASSERT_TRUE(nothing.has_value());
    // A picture without text is a success with an empty string, not an error.
    EXPECT_EQ(*nothing, "");
}

TEST(OcrImageFile, PicturesAndNonPictures) {
    testing::TempDir dir;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 900, 160);
    cairo_t* cr = cairo_create(surface);
    // A new surface starts out black in this format, so the white paint must come before the black
    // text or nothing would be legible.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 40);
    cairo_move_to(cr, 30, 90);
    cairo_show_text(cr, "Ricevuta di pagamento");
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, (dir / "r.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    auto text = ocr_image_file(dir / "r.png", kBoth);
    ASSERT_TRUE(text.has_value()) << display_ocr_error(text.error());
    EXPECT_EQ(*text, "Ricevuta di pagamento");

    auto junk = ocr_image_file(dir.write("junk.png", "not a picture"), kBoth);
    ASSERT_FALSE(junk.has_value());
    EXPECT_EQ(junk.error().kind, OcrError::Kind::BadImage);
    // A path that doesn't exist gives the same kind as a file that isn't a picture. Only the kind
    // is compared, so the message is free to change.
    EXPECT_EQ(ocr_image_file(dir / "missing.png", kBoth).error().kind, OcrError::Kind::BadImage);
}

int thread_count() {
    int count = 0;
    // Linux lists one entry per thread here, named by its id. Skipping names that start with a dot
    // removes "." and "..", so ".", "..", "811", "812" counts as 2. If the folder can't be opened
    // the result is 0.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

// Runs two recognitions at once and returns how many threads beyond the
// sampler and the two recognising threads the process had at its peak.
int extra_threads_during_two_recognitions(const fixtures::RgbaPicture& picture) {
    const RgbaImage image = image_of(picture);
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread sampler([&] {
        while (!done) {
            // Only the sampler writes the peak, so the separate load and store can't lose an
            // update. A thread that starts and ends between two samples goes unseen.
            peak = std::max(peak.load(), thread_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Gives the sampler time to get going before the baseline is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int before = thread_count();  // this one, the sampler, and whatever was there
    std::atomic<int> read_ok{0};
    std::thread first([&] { read_ok += ocr_rgba(image, kBoth).has_value(); });
    std::thread second([&] { read_ok += ocr_rgba(image, kBoth).has_value(); });
    first.join();
    second.join();
    // Set only after both recognitions have been joined, so sampling covers their whole run.
    // Without it the sampler would loop forever and its join would never return.
    done = true;
    sampler.join();
    // A recognition that failed early might start no threads and make the result look good, so
    // both must succeed.
    EXPECT_EQ(read_ok, 2);
    // With this thread and the sampler, before is 2. Two recognitions without helpers peak at 4,
    // giving 4 - 2 - 2 = 0; three helper threads would make it 7 - 2 - 2 = 3.
    return peak - before - 2;
}

TEST(OcrThreads, TwoConcurrentRecognitionsRunOneThreadEach) {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    ASSERT_NE(limit, nullptr) << "main did not prepare the environment";
    EXPECT_STREQ(limit, "1");
    auto picture = fixtures::text_picture({"Prima riga del documento di prova", "Second line of the test",
                                           "Terza riga con altre parole", "Fourth line with more words"},
                                          1600, 500, 40);
    EXPECT_EQ(extra_threads_during_two_recognitions(picture), 0);
}

// Run by the next test in a child process without the limit.
TEST(OcrThreads, Probe) {
    // In an ordinary run the variable is unset and the test skips itself; the parent test sets it
    // for the child.
    if (std::getenv("BRIVO_OCR_THREAD_PROBE") == nullptr) {
        GTEST_SKIP() << "only run as a child of CountingSeesOpenMpThreads";
    }
    // Small: without the limit OpenMP's threads spin and everything crawls.
    auto picture = fixtures::text_picture({"Prova"}, 300, 100, 40);
    // The parent scans for this exact text, so the two formats must change together.
    std::printf("extra-threads=%d\n", extra_threads_during_two_recognitions(picture));
}

// The count above would see OpenMP's threads: without the limit it does.
TEST(OcrThreads, CountingSeesOpenMpThreads) {
    // The path uses this process's id because popen goes through a shell, where /proc/self would
    // mean the shell and not the test program. The variables apply to the child alone. For the
    // count to rise above zero, the limit of 4 must still hold after the child's main has prepared
    // its environment. The passive policy asks waiting threads to sleep instead of spin.
    const std::string command = "OMP_THREAD_LIMIT=4 OMP_WAIT_POLICY=passive BRIVO_OCR_THREAD_PROBE=1 /proc/" +
                                std::to_string(getpid()) +
                                "/exe --gtest_filter=OcrThreads.Probe 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[256];
    // Stays at -1 if the child can't run or prints no count, so the final check fails instead of
    // passing on nothing.
    int extra = -1;
    while (std::fgets(line, sizeof line, child) != nullptr) {
        // Other lines of the child's test output don't match the format and leave the value
        // untouched.
        std::sscanf(line, "extra-threads=%d", &extra);
    }
    pclose(child);
    EXPECT_GT(extra, 0);
}

}  // namespace
}  // namespace brivo::ocr
