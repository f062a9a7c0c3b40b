// Combining: names, limits measured before anything is decoded, inputs left out
// with their reasons, and image pages that look right when rendered back.
#include "pdftools/combine.h"
#include "pdftools/image_pages.h"
#include "pdftools/inspect.h"
#include "pdftools/page_extraction.h"

#include "common/text.h"
#include "fixtures/pdf_fixtures.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::pdftools {
namespace {

class CombineTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    PdfJob<PdfJobResult> combine(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        return combine_into_pdf(paths, testing::engine_folder());
    }
    std::string refusal(const std::vector<std::filesystem::path>& files) {
        auto made = combine(files);
        return made ? std::string("made ") + made->name : pdf_error_text(made.error());
    }
};

TEST_F(CombineTest, NamesFollowTheFirstUsedInputAndTheKinds) {
    EXPECT_EQ(combined_pdf_name("/x/ferie.jpg", 2, true), "ferie e altre 2.pdf");
    EXPECT_EQ(combined_pdf_name("/x/a.pdf", 2, false), "a e altri 2.pdf");
    EXPECT_EQ(combined_pdf_name("/x/a.pdf", 1, false), "a e un altro.pdf");
    EXPECT_EQ(combined_pdf_name("/x/a.png", 1, true), "a e un'altra.pdf");
    EXPECT_EQ(combined_pdf_name("/x/foto.png", 0, true), "foto.pdf");
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(combined_pdf_name("/x/ferie.jpg", 2, true), "ferie and 2 others.pdf");
    EXPECT_EQ(combined_pdf_name("/x/a.pdf", 1, false), "a and 1 other.pdf");
    EXPECT_EQ(format_gib(1610612736), "1.5");
}

TEST_F(CombineTest, PdfsAndImagesInListOrderWithTheUnusableLeftOut) {
    const auto a = dir.write("a.pdf", testing::numbered_pdf(2, "alfa"));
    const auto b = dir.write("b.pdf", testing::numbered_pdf(3, "beta"));
    const auto locked = dir.write("c.pdf", fixtures::password_protected(testing::numbered_pdf(1), "pw"));
    const auto notes = dir.write("notes.txt", "x");
    testing::four_colour_image(dir / "p.png", 40, 20);
    auto made = combine({notes, a, locked, dir / "p.png", b});
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    EXPECT_EQ(made->name, "a e altri 2.pdf");
    EXPECT_EQ(made->pages, 6u);
    ASSERT_EQ(made->skipped.size(), 2u);
    EXPECT_EQ(made->skipped[0], (organizer::FileIssue{"notes.txt", "non è un PDF né un'immagine PNG o JPEG"}));
    EXPECT_EQ(made->skipped[1], (organizer::FileIssue{"c.pdf", "è protetto da password"}));
    testing::expect_sound_pdf(made->path, 6, {"alfa 1", "alfa 2", "", "beta 1", "beta 2", "beta 3"});
    EXPECT_EQ(testing::page_size(made->path, 3), "841.89 x 595.28");
}

TEST_F(CombineTest, RefusalsOfTheWholeJob) {
    const auto a = dir.write("a.pdf", testing::numbered_pdf(1));
    const auto locked = dir.write("b.pdf", fixtures::password_protected(testing::numbered_pdf(1), "pw"));
    EXPECT_EQ(refusal({a}), "Per unire servono almeno due PDF leggibili.");
    EXPECT_EQ(refusal({a, locked}), "Per unire servono almeno due PDF leggibili (b.pdf: è protetto da password).");
    EXPECT_EQ(refusal({}), "Nessun file utilizzabile per il PDF. ");
    EXPECT_EQ(refusal({locked}), "Nessun file utilizzabile per il PDF. b.pdf: è protetto da password.");
    std::vector<std::filesystem::path> many(201, a);
    EXPECT_EQ(refusal(many), "Sono troppi file insieme: al massimo 200.");
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(refusal({a}), "Merging needs at least two readable PDFs.");
}

// Page trees that loop or list a page or a branch twice, a file the reader
// asks a password for that it does not need, and a real one encrypted with an
// owner password only: inspected, combined and extracted like any other,
// their pages copied as viewers read them.
TEST_F(CombineTest, OddPageTreesAndAPasswordNotNeededAreCopiedAsRead) {
    using fixtures::TreeFault;
    const auto a = dir.write("a.pdf", testing::numbered_pdf(1, "alfa"));
    std::vector<std::string> potatoes;
    for (int k = 0; k < fixtures::kRc4OwnerPasswordOnlyPages; ++k) potatoes.push_back("Potato " + std::to_string(k));
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> pages;  // the words read on them
    };
    const Case cases[] = {
        {"anello.pdf", fixtures::tree_fault_pdf(TreeFault::Loop), {"uno", "due", "tre"}},
        {"patata.pdf", fixtures::tree_fault_pdf(TreeFault::PageTwiceInherited), {"Potato", "Potato"}},
        {"doppia.pdf", fixtures::tree_fault_pdf(TreeFault::PageTwice), {"uno", "due", "uno"}},
        {"ramo.pdf", fixtures::tree_fault_pdf(TreeFault::BranchTwice), {"uno", "uno", "due"}},
        {"lunghezza.pdf", fixtures::encryption_length_misspelled({"Patata"}), {"Patata"}},
        {"proprietario.pdf", fixtures::real_encrypted_pdf(fixtures::kRc4OwnerPasswordOnlyFile), potatoes},
    };
    for (const Case& c : cases) {
        const auto path = dir.write(c.name, c.bytes);
        const auto inspected = inspect_pdf_inputs({path.string()}, testing::engine_folder());
        EXPECT_EQ(inspected.at(0).pages, static_cast<int>(c.pages.size())) << c.name;
        EXPECT_EQ(inspected[0].problem.value_or(""), "") << c.name;
        auto made = combine({a, path});
        ASSERT_TRUE(made.has_value()) << c.name << ": " << pdf_error_log_form(made.error());
        EXPECT_TRUE(made->skipped.empty()) << c.name << ": " << made->skipped.at(0).reason;
        std::vector<std::string> words{"alfa 1"};
        words.insert(words.end(), c.pages.begin(), c.pages.end());
        testing::expect_sound_pdf(made->path, words.size(), words);
        auto last = extract_pdf_pages(path.string(), std::to_string(c.pages.size()), testing::engine_folder());
        ASSERT_TRUE(last.has_value()) << c.name << ": " << pdf_error_log_form(last.error());
        testing::expect_sound_pdf(last->path, 1, {c.pages.back()});
    }
}

// Files that need a user password: real ones with the older RC4 encryption
// (no crypt filters), and crypt-filtered ones whose encryption poppler does
// not take for one. Copied, their pages would hold streams still encrypted,
// blank once decrypted with a wrong key: inspect and extract name them
// password-protected, combine leaves them out and says so.
TEST_F(CombineTest, FilesThatNeedAUserPasswordAreNamedSoAndNeverCopied) {
    const auto a = dir.write("a.pdf", testing::numbered_pdf(1, "alfa"));
    const auto b = dir.write("b.pdf", testing::numbered_pdf(1, "beta"));
    std::vector<std::pair<std::string, std::string>> locked;
    for (std::string_view view : fixtures::kRc4UserPasswordFiles) {
        locked.emplace_back(std::string(view), fixtures::real_encrypted_pdf(view));
    }
    for (fixtures::CryptFilterVariant variant : fixtures::kCryptFilterVariants) {
        locked.emplace_back("filtri-" + std::to_string(static_cast<int>(variant)) + ".pdf",
                            fixtures::crypt_filters_unusual({"segreto"}, variant));
    }
    for (const auto& [name, bytes] : locked) {
        SCOPED_TRACE(name);
        const auto path = dir.write(name, bytes);
        const auto inspected = inspect_pdf_inputs({path.string()}, testing::engine_folder());
        EXPECT_EQ(inspected.at(0).problem.value_or("no problem"), name + ": è protetto da password.");
        EXPECT_EQ(inspected[0].pages, std::nullopt);
        auto extracted = extract_pdf_pages(path.string(), "1", testing::engine_folder());
        EXPECT_EQ(extracted ? "wrote " + extracted->name : pdf_error_text(extracted.error()),
                  name + ": è protetto da password.");
        auto made = combine({a, path, b});
        ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
        ASSERT_EQ(made->skipped.size(), 1u);
        EXPECT_EQ(made->skipped[0], (organizer::FileIssue{name, "è protetto da password"}));
        EXPECT_EQ(made->pages, 2u);
        testing::expect_sound_pdf(made->path, 2, {"alfa 1", "beta 1"});
    }
    // The inputs and one combination each: no extracted page was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<std::ptrdiff_t>(2 + 2 * locked.size()));
}

TEST_F(CombineTest, SizeLimitsAreMeasuredBeforeAnythingIsRead) {
    auto sparse = [&](const char* name, std::uint64_t size) {
        const auto path = dir / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path;
    };
    const auto half = sparse("a.bin", 536870912);
    const auto whole = sparse("b.bin", 1073741824 - 536870912);
    // Exactly 1 GiB passes the size test (files of any kind count; these are then left out).
    EXPECT_EQ(refusal({half, whole}).rfind("Nessun file utilizzabile per il PDF.", 0), 0u);
    const auto big = sparse("c.pdf", 1610612736);
    EXPECT_EQ(refusal({big}),
              "Sono troppi dati insieme (1,5 GB): al massimo 1,0 GB per volta. Dividi l'unione in più parti.");
    for (int k = 0; k < 4; ++k) testing::png_header_only(dir / ("h" + std::to_string(k) + ".png"), 8000, 5000);
    EXPECT_EQ(refusal({dir / "h0.png", dir / "h1.png", dir / "h2.png", dir / "h3.png"}),
              "Le immagini PNG sono troppo grandi insieme (160 megapixel, al massimo 150): dividi l'unione in più parti.");
}

TEST_F(CombineTest, WhatIsNotARegularFileIsSkippedAtOnce) {
    testing::four_colour_image(dir / "ok.jpg", 40, 40);
    ASSERT_EQ(::mkfifo((dir / "x.pdf").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "x.jpg");
    std::filesystem::create_symlink("/dev/zero", dir / "z.jpg");
    std::filesystem::create_symlink("/dev/zero", dir / "z.png");
    testing::png_header_only(dir / "big.png", 10000, 6000);
    auto made = combine({dir / "ok.jpg", dir / "x.pdf", dir / "x.jpg", dir / "z.jpg", dir / "z.png", dir / "big.png"});
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    ASSERT_EQ(made->skipped.size(), 5u);
    EXPECT_EQ(made->skipped[0].reason, "non è un PDF leggibile");
    EXPECT_EQ(made->skipped[2].reason, "non è un JPEG leggibile");
    EXPECT_EQ(made->skipped[4].reason, "non è un PNG leggibile (è troppo grande)");
    EXPECT_EQ(made->pages, 1u);
    // A header that claims 40 000 x 40 000 is refused from the header alone.
    testing::png_header_only(dir / "huge.png", 40000, 40000);
    EXPECT_NE(refusal({dir / "huge.png"}).find("(1600 megapixel, al massimo 150)"), std::string::npos);
}

TEST(ImageGeometryTest, PagesFollowTheImageAndTheImageTouchesTheMargins) {
    const auto wide = place_image(4000, 3000, Rotation::None);
    EXPECT_FLOAT_EQ(static_cast<float>(wide.page_width), 841.89f);
    EXPECT_NEAR(wide.matrix[0], 745.71, 0.01);
    EXPECT_NEAR(wide.matrix[3], 559.28, 0.01);
    EXPECT_NEAR(wide.matrix[4], 48.09, 0.01);
    EXPECT_NEAR(wide.matrix[5], 18.0, 0.01);
    const auto tall = place_image(3000, 4000, Rotation::None);
    EXPECT_FLOAT_EQ(static_cast<float>(tall.page_width), 595.28f);
    EXPECT_NEAR(tall.matrix[4], 18.0, 0.01);
    EXPECT_NEAR(tall.matrix[5], 48.09, 0.01);
    const auto square = place_image(100, 100, Rotation::None);
    EXPECT_NEAR(square.matrix[0], 559.28, 0.01);
    const auto turned = place_image(3000, 4000, Rotation::Cw90);
    EXPECT_NEAR(turned.matrix[1], -745.71, 0.01);
    EXPECT_NEAR(turned.matrix[2], 559.28, 0.01);
    EXPECT_NEAR(turned.matrix[5], 48.09 + 745.71, 0.02);
}

// The JPEG at `path` given an Exif segment (big-endian TIFF) with `orientation`.
void set_orientation(const std::filesystem::path& path, std::uint16_t orientation) {
    std::string bytes = testing::read_all(path);
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                  0x01, 0x12, 0, 3, 0, 0, 0, 1, static_cast<unsigned char>(orientation >> 8),
                                  static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    bytes.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(JpegHeaderTest, SizeAndOrientationFromTheHeaderBytes) {
    testing::TempDir dir;
    testing::four_colour_image(dir / "o6.jpg", 40, 20);
    set_orientation(dir / "o6.jpg", 6);
    const std::string bytes = testing::read_all(dir / "o6.jpg");
    const auto info = jpeg_exif_orientation(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (JpegInfo{40, 20, 6}));
    const std::uint8_t not_jpeg[] = {0xFF, 0xD8, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(jpeg_exif_orientation(not_jpeg).has_value());
}

// The colour at the centre of each quadrant of the rendered page, clockwise from
// the top left, as one letter each.
std::string quadrants(const std::filesystem::path& pdf, const std::filesystem::path& work) {
    const auto out = work / "page";
    testing::run_command({"pdftoppm", "-r", "20", "-singlefile", pdf.string(), out.string()});
    const std::string ppm = testing::read_all(work / "page.ppm");
    // "P6\nW H\n255\n" then RGB.
    std::size_t pos = 3, w = 0, h = 0;
    w = std::stoul(ppm.substr(pos), &pos);
    pos += 3;
    std::size_t used = 0;
    h = std::stoul(ppm.substr(pos), &used);
    pos = ppm.find("255\n", pos) + 4;
    auto letter = [&](double fx, double fy) {
        const std::size_t x = static_cast<std::size_t>(fx * w), y = static_cast<std::size_t>(fy * h);
        const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + pos + (y * w + x) * 3);
        if (p[0] > 200 && p[1] > 200 && p[2] < 80) return 'Y';
        if (p[0] > 200 && p[1] < 80 && p[2] < 80) return 'R';
        if (p[0] < 80 && p[1] > 200 && p[2] < 80) return 'G';
        if (p[0] < 80 && p[1] < 80 && p[2] > 200) return 'B';
        if (p[0] > 230 && p[1] > 230 && p[2] > 230) return 'W';
        return '?';
    };
    return {letter(0.3, 0.3), letter(0.7, 0.3), letter(0.7, 0.7), letter(0.3, 0.7)};
}

TEST(ImagePagesTest, JpegOrientationsShowTheImageUprightAndUnchanged) {
    testing::TempDir dir;
    // Stored wide, as red green / blue yellow; the orientation says how to turn
    // or mirror it for display, and a turned one is shown on a tall page.
    const std::string wide = "841.89 x 595.28";
    const std::string tall = "595.28 x 841.89";
    const struct {
        std::uint16_t orientation;
        const char* colours;
        std::string page;
    } cases[] = {
        {1, "RGYB", wide},  // as stored
        {2, "GRBY", wide},  // mirrored left to right
        {3, "YBRG", wide},  // turned half round
        {4, "BYGR", wide},  // mirrored top to bottom
        {5, "RBYG", tall},  // mirrored across the diagonal from the top left
        {6, "BRGY", tall},  // turned a quarter clockwise
        {7, "YGRB", tall},  // mirrored across the diagonal from the top right
        {8, "GYBR", tall},  // turned a quarter counter-clockwise
    };
    for (const auto& [orientation, expected, page] : cases) {
        const auto jpeg = dir / ("o" + std::to_string(orientation) + ".jpg");
        testing::four_colour_image(jpeg, 400, 200);
        set_orientation(jpeg, orientation);
        auto made = combine_into_pdf({jpeg.string()}, testing::engine_folder());
        ASSERT_TRUE(made.has_value()) << orientation;
        testing::expect_sound_pdf(made->path, 1);
        EXPECT_EQ(quadrants(made->path, dir.path()), expected) << orientation;
        EXPECT_EQ(testing::page_size(made->path, 1), page) << orientation;
        testing::run_command({"pdfimages", "-j", made->path, (dir / "img").string()});
        EXPECT_EQ(testing::run_command({"cmp", jpeg.string(), (dir / "img-000.jpg").string()}).status, 0) << orientation;
        std::filesystem::remove(made->path);
    }
}

TEST(ImagePagesTest, ATransparentPngIsShownOnWhite) {
    testing::TempDir dir;
    const auto png = dir / "t.png";
    ASSERT_EQ(testing::run_command({"convert", "-size", "200x200", "xc:none", "-fill", "red", "-draw",
                                    "rectangle 0,0 99,99", png.string()})
                  .status,
              0);
    auto made = combine_into_pdf({png.string()}, testing::engine_folder());
    ASSERT_TRUE(made.has_value()) << pdf_error_log_form(made.error());
    EXPECT_EQ(made->name, "t.pdf");
    testing::expect_sound_pdf(made->path, 1);
    EXPECT_EQ(quadrants(made->path, dir.path()), "RWWW");
}

}  // namespace
}  // namespace brivo::pdftools
