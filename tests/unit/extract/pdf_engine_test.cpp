// The engine library's operations, read and write, through the binding.
#include "extract/pdf_engine.h"

#include "common/files.h"
#include "engine_folder.h"
#include "fixtures/pdf_fixtures.h"
#include "pdf_readers.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <numeric>

namespace brivo::extract {
namespace {

namespace fs = std::filesystem;
using fixtures::CountedPdf;
using fixtures::TextPage;
using testing::holds;
using testing::TempDir;

const PdfEngine& engine() {
    auto bound = bind_pdfium(testing::engine_folder());
    EXPECT_TRUE(bound.has_value()) << display_extract_error(bound.error());
    return **bound;
}

PdfDocument open_bytes(const TempDir& dir, const std::string& name, const std::string& bytes,
                       const PdfSession* session = nullptr) {
    const fs::path path = dir.write(name, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto doc = session != nullptr ? engine().open(*session, fd) : engine().open(fd);
    ::close(fd);  // the engine keeps its own descriptor
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
    return doc ? std::move(*doc) : PdfDocument();
}

std::string save_to_string(PdfDocument& doc) {
    std::string bytes;
    auto saved = engine().save(doc, 17, [&](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    });
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error().message);
    return bytes;
}

std::vector<std::string> page_texts(const PdfDocument& doc) {
    std::vector<std::string> texts;
    const int count = engine().page_count(doc).value_or(0);
    for (int i = 0; i < count; ++i) {
        texts.push_back(engine().page_text(doc, i).value_or("?"));
    }
    return texts;
}

TEST(PdfEngine, OpenErrorsCarryTheClassicCodes) {
    TempDir dir;
    struct Case {
        std::string bytes;
        int code;
    };
    const std::string plain = fixtures::text_pdf({{595, 842, {"x"}}});
    std::vector<Case> cases{Case{fixtures::damaged_pdf(), kPdfErrFormat},
                            Case{fixtures::password_protected(plain, "pw"), kPdfErrPassword}};
    // RC4 without crypt filters (/V 1, /V 2) and a user password.
    for (std::string_view name : fixtures::kRc4UserPasswordFiles) {
        cases.push_back({fixtures::real_encrypted_pdf(name), kPdfErrPassword});
    }
    // Crypt filters poppler does not take for encryption: it would read the
    // ciphertext as the file's pages.
    for (fixtures::CryptFilterVariant variant : fixtures::kCryptFilterVariants) {
        cases.push_back({fixtures::crypt_filters_unusual({"segreto"}, variant), kPdfErrPassword});
    }
    for (const Case& c : cases) {
        const fs::path path = dir.write("e.pdf", c.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        auto doc = engine().open(fd);
        ::close(fd);
        ASSERT_FALSE(doc.has_value()) << "opened with " << engine().page_count(*doc).value_or(-1) << " pages";
        EXPECT_EQ(doc.error().code, c.code) << doc.error().message;
    }
}

// Files poppler reads and qpdf cannot open (or opens otherwise): their pages
// are read as poppler reads them; copying their pages, which needs qpdf, fails
// with what stopped it, a damaged file. A file whose attachments alone are
// encrypted is opened by qpdf without their password: its pages are copied,
// but not a page that carries such an attachment, which would be copied
// unreadable.
TEST(PdfEngine, FilesQpdfCannotOpenAreReadAsPopplerReadsThem) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
        int import_code;  // 0: the pages are copied
    };
    const std::vector<std::string> lines{"Pagina in chiaro", "allegato cifrato"};
    const Case cases[] = {
        {"allegati-aes256.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Aes256),
         "Pagina in chiaro\nallegato cifrato", 0},
        {"allegati-rc4.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Rc4),
         "Pagina in chiaro\nallegato cifrato", 0},
        {"allegato-in-pagina-aes256.pdf",
         fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Aes256, true),
         "Pagina in chiaro\nallegato cifrato", kPdfErrAttachment},
        {"allegato-in-pagina-rc4.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Rc4, true),
         "Pagina in chiaro\nallegato cifrato", kPdfErrAttachment},
        {"trailer-tagliato.pdf", fixtures::trailer_cut_short({"Trailer senza fine"}), "Trailer senza fine",
         kPdfErrFormat},
        {"chiavi.pdf", fixtures::keys_not_names({"Chiavi che non sono nomi"}), "Chiavi che non sono nomi", 0},
    };
    for (const Case& c : cases) {
        PdfDocument made = *engine().new_document();
        PdfDocument doc = open_bytes(dir, c.name, c.bytes, &made.session());
        auto count = engine().page_count(doc);
        ASSERT_TRUE(count.has_value()) << c.name << ": " << count.error().code << " " << count.error().message;
        EXPECT_EQ(*count, 1) << c.name;
        EXPECT_EQ(engine().page_text(doc, 0).value_or("?"), c.text) << c.name;
        const int first[] = {0};
        auto imported = engine().import_pages(made, doc, first, 0);
        EXPECT_EQ(imported ? 0 : imported.error().code, c.import_code)
            << c.name << ": " << (imported ? "" : imported.error().message);
        // Still read after the copy was refused.
        EXPECT_EQ(engine().page_text(doc, 0).value_or("?"), c.text) << c.name;
        if (!imported) continue;
        // The copy, saved and read again, shows the page.
        PdfDocument copy = open_bytes(dir, "copia-" + c.name, save_to_string(made), &made.session());
        EXPECT_EQ(engine().page_count(copy).value_or(-1), 1) << c.name;
        EXPECT_EQ(engine().page_text(copy, 0).value_or("?"), c.text) << c.name;
    }
}

// Page trees as PDF joiners and careless writers leave them: a node listing
// one of its own ancestors, a page or a branch listed twice. Every page is
// read as viewers read it, once each time the tree lists it, the loop cut
// where it closes, a page keeping what it inherits on each path; its copy is
// the same page.
TEST(PdfEngine, PageTreesThatLoopOrListAPageTwiceAreReadAsViewersReadThem) {
    TempDir dir;
    using fixtures::TreeFault;
    auto sizes = [](const PdfDocument& doc) {
        std::vector<std::string> out;
        for (int i = 0; i < engine().page_count(doc).value_or(0); ++i) {
            auto size = engine().page_size(doc, i);
            out.push_back(size ? fmt::format("{}x{}", size->width, size->height) : "?");
        }
        return out;
    };
    struct Case {
        std::string what;
        TreeFault fault;
        std::vector<std::string> texts;
        std::vector<std::string> sizes;
    };
    const std::string upright = "595x842";
    const Case cases[] = {
        {"a loop", TreeFault::Loop, {"uno", "due", "tre"}, {upright, upright, upright}},
        {"a page twice, inheriting", TreeFault::PageTwiceInherited, {"Potato", "Potato"}, {upright, "842x595"}},
        {"a page twice", TreeFault::PageTwice, {"uno", "due", "uno"}, {upright, upright, upright}},
        {"a branch twice", TreeFault::BranchTwice, {"uno", "uno", "due"}, {upright, upright, upright}},
    };
    for (const Case& c : cases) {
        PdfDocument made = *engine().new_document();
        PdfDocument doc = open_bytes(dir, "albero.pdf", fixtures::tree_fault_pdf(c.fault), &made.session());
        auto count = engine().page_count(doc);
        ASSERT_TRUE(count.has_value()) << c.what << ": " << count.error().message;
        EXPECT_EQ(page_texts(doc), c.texts) << c.what;
        EXPECT_EQ(sizes(doc), c.sizes) << c.what;
        std::vector<int> every(static_cast<std::size_t>(*count));
        for (int i = 0; i < *count; ++i) every[static_cast<std::size_t>(i)] = i;
        auto imported = engine().import_pages(made, doc, every, 0);
        ASSERT_TRUE(imported.has_value()) << c.what << ": " << imported.error().message;
        PdfDocument copy = open_bytes(dir, "copia.pdf", save_to_string(made));
        EXPECT_EQ(page_texts(copy), c.texts) << c.what;
        EXPECT_EQ(sizes(copy), c.sizes) << c.what;
    }
}

TEST(PdfEngine, PageSizesFollowRotation) {
    TempDir dir;
    PdfDocument doc = open_bytes(dir, "r.pdf",
                                 fixtures::text_pdf({{612, 792, {"a"}}, {612, 792, {"b"}, 90}}));
    auto upright = engine().page_size(doc, 0);
    auto turned = engine().page_size(doc, 1);
    ASSERT_TRUE(upright && turned);
    EXPECT_DOUBLE_EQ(upright->width, 612);
    EXPECT_DOUBLE_EQ(upright->height, 792);
    EXPECT_DOUBLE_EQ(turned->width, 792);
    EXPECT_DOUBLE_EQ(turned->height, 612);
    auto past = engine().page_size(doc, 2);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().code, kPdfErrPage);
}

TEST(PdfEngine, RendersOnWhiteAtTheExactSize) {
    TempDir dir;
    // A picture page: left half black, right half white.
    fixtures::PicturePage page{200, 100, 4, 2, std::string(4 * 2 * 3, '\xff')};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            for (int k = 0; k < 3; ++k) page.rgb[(row * 4 + col) * 3 + k] = 0;
        }
    }
    PdfDocument doc = open_bytes(dir, "p.pdf", fixtures::picture_pdf({page}));
    std::vector<std::uint8_t> rgba(101 * 37 * 4, 7);
    ASSERT_TRUE(engine().render_rgba(doc, 0, 101, 37, rgba).has_value());
    auto pixel = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * 101 + x) * 4]; };
    EXPECT_LT(pixel(10, 18)[0], 40);
    EXPECT_GT(pixel(90, 18)[0], 215);
    EXPECT_GT(pixel(90, 18)[1], 215);
    EXPECT_GT(pixel(90, 18)[2], 215);
    for (size_t i = 3; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i], 255);
    }
    std::vector<std::uint8_t> wrong(10);
    EXPECT_FALSE(engine().render_rgba(doc, 0, 101, 37, wrong).has_value());
}

TEST(PdfEngine, ImportedPagesSurviveTheirSourcesUntilSaved) {
    TempDir dir;
    PdfDocument made = *engine().new_document();
    {
        // A document from another session cannot give its pages.
        PdfDocument elsewhere = open_bytes(dir, "0.pdf", fixtures::text_pdf({{595, 842, {"zero"}}}));
        const int zero[] = {0};
        EXPECT_FALSE(engine().import_pages(made, elsewhere, zero, 0).has_value());
        PdfDocument first = open_bytes(dir, "1.pdf", fixtures::text_pdf({{595, 842, {"uno"}}, {595, 842, {"due"}}}),
                                       &made.session());
        PdfDocument second = open_bytes(dir, "2.pdf", fixtures::text_pdf({{595, 842, {"tre"}}}), &made.session());
        const int pick[] = {1, 0, 1};
        ASSERT_TRUE(engine().import_pages(made, first, pick, 0).has_value());
        const int one[] = {0};
        ASSERT_TRUE(engine().import_pages(made, second, one, 1).has_value());
        // An index past the source's end refuses the whole call.
        const int bad[] = {0, 5};
        auto refused = engine().import_pages(made, first, bad, 0);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(engine().page_count(made).value_or(-1), 4);
    }  // the sources' handles are gone; the files are removed too
    fs::remove(dir / "1.pdf");
    fs::remove(dir / "2.pdf");
    ASSERT_TRUE(engine().delete_page(made, 3).has_value());
    const std::string bytes = save_to_string(made);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.7"));
    PdfDocument back = open_bytes(dir, "out.pdf", bytes);
    EXPECT_EQ(page_texts(back), (std::vector<std::string>{"due", "tre", "uno"}));
}

// qpdf writes a file in pieces of a few dozen bytes; they cross from the
// reader to the program gathered into blocks of 64 KiB, the last one aside,
// and make the same file.
TEST(PdfEngine, ASavedFileCrossesInBlocksOf64KiB) {
    TempDir dir;
    PdfDocument made = *engine().new_document();
    std::vector<TextPage> pages;
    for (int k = 1; k <= 600; ++k) pages.push_back({595, 842, {"pagina " + std::to_string(k)}});
    PdfDocument source = open_bytes(dir, "s.pdf", fixtures::text_pdf(pages), &made.session());
    std::vector<int> all(pages.size());
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(engine().import_pages(made, source, all, 0).has_value());
    std::string bytes;
    std::vector<std::size_t> blocks;
    auto saved = engine().save(made, 17, [&](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
        blocks.push_back(size);
        return true;
    });
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    constexpr std::size_t kBlock = 64 * 1024;
    ASSERT_GT(bytes.size(), 3 * kBlock);
    const auto short_ones = std::count_if(blocks.begin(), blocks.end() - 1, [](std::size_t size) { return size < kBlock; });
    EXPECT_EQ(short_ones, 0) << "of " << blocks.size() << " blocks";
    EXPECT_LE(blocks.size(), bytes.size() / kBlock + 1);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.7"));
    EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
    PdfDocument back = open_bytes(dir, "out.pdf", bytes);
    const std::vector<std::string> texts = page_texts(back);
    ASSERT_EQ(texts.size(), pages.size());
    EXPECT_EQ(texts.front(), "pagina 1");
    EXPECT_EQ(texts.back(), "pagina 600");
}

TEST(PdfEngine, ReadDocumentsCannotBeChanged) {
    TempDir dir;
    PdfDocument doc = open_bytes(dir, "r.pdf", fixtures::text_pdf({{595, 842, {"a"}}}));
    EXPECT_FALSE(engine().delete_page(doc, 0).has_value());
    EXPECT_FALSE(engine().save(doc, 17, [](const void*, std::size_t) { return true; }).has_value());
}

TEST(PdfEngine, RefusedWriteFailsTheSave) {
    PdfDocument made = *engine().new_document();
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(engine().add_bgra_page(made, white, 4, 4, 595.28, 841.89, {100, 0, 0, 100, 10, 10}).has_value());
    auto saved = engine().save(made, 17, [](const void*, std::size_t) { return false; });
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, 8);
}

TEST(PdfEngine, ImagePagesShowTheirPictures) {
    TempDir dir;
    PdfDocument made = *engine().new_document();
    // A BGRA picture, all red, drawn over the whole page.
    std::vector<std::uint8_t> red(8 * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 0;
        red[i + 1] = 0;
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    ASSERT_TRUE(engine().add_bgra_page(made, red, 8, 8, 100, 100, {100, 0, 0, 100, 0, 0}).has_value());
    // A JPEG, all blue, embedded unchanged, on the left half of a second page.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    gdk_pixbuf_fill(pixbuf, 0x0000ffff);
    gchar* jpeg = nullptr;
    gsize jpeg_size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &jpeg, &jpeg_size, "jpeg", nullptr, nullptr));
    g_object_unref(pixbuf);
    const fs::path jpeg_path = dir.write("blue.jpg", std::string(jpeg, jpeg_size));
    g_free(jpeg);
    const int fd = ::open(jpeg_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(engine().add_jpeg_page(made, fd, 100, 100, {50, 0, 0, 100, 0, 0}).has_value());
    ::close(fd);
    dir.write("junk.jpg", "not a jpeg");
    const int junk = ::open((dir / "junk.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(engine().add_jpeg_page(made, junk, 100, 100, {50, 0, 0, 100, 0, 0}).has_value());
    ::close(junk);
    EXPECT_EQ(engine().page_count(made).value_or(-1), 2);

    PdfDocument back = open_bytes(dir, "images.pdf", save_to_string(made));
    std::vector<std::uint8_t> rgba(20 * 20 * 4);
    ASSERT_TRUE(engine().render_rgba(back, 0, 20, 20, rgba).has_value());
    EXPECT_GT(rgba[(10 * 20 + 10) * 4 + 0], 200);
    EXPECT_LT(rgba[(10 * 20 + 10) * 4 + 2], 60);
    ASSERT_TRUE(engine().render_rgba(back, 1, 20, 20, rgba).has_value());
    EXPECT_LT(rgba[(10 * 20 + 5) * 4 + 0], 60);    // blue on the left
    EXPECT_GT(rgba[(10 * 20 + 5) * 4 + 2], 200);
    EXPECT_GT(rgba[(10 * 20 + 15) * 4 + 0], 215);  // white on the right
}

TEST(PdfEngine, TextPagesKeepEveryCharacterTheEncodingHas) {
    TempDir dir;
    auto made = engine().new_document();
    ASSERT_TRUE(made.has_value());
    auto page = engine().add_text_page(*made, 300, 200);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    const std::array<double, 6> top{1, 0, 0, 1, 20, 150};
    const std::array<double, 6> bottom{1, 0, 0, 1, 20, 100};
    ASSERT_TRUE(engine().add_text(*made, *page, "Helvetica", 12, top, std::string_view("(2 notti) a\\b \\) «ok»")));
    ASSERT_TRUE(engine().add_text(*made, *page, "Courier", 10, bottom, std::u16string_view(u"Totale    1.037,00 € – così")));
    ASSERT_TRUE(engine().generate_content(*made, *page));

    PdfDocument back = open_bytes(dir, "text.pdf", save_to_string(*made));
    auto size = engine().page_size(back, 0);
    ASSERT_TRUE(size);
    EXPECT_DOUBLE_EQ(size->width, 300);
    const std::string text = engine().page_text(back, 0).value_or("?");
    EXPECT_NE(text.find("(2 notti) a\\b \\) «ok»"), std::string::npos) << text;
    EXPECT_NE(text.find("1.037,00 € – così"), std::string::npos) << text;
    EXPECT_LT(text.find("notti"), text.find("così"));  // drawn higher, read first
}

TEST(PdfEngine, TextOutsideTheFontsOrTheEncodingIsRefused) {
    auto made = engine().new_document();
    ASSERT_TRUE(made.has_value());
    const int page = engine().add_text_page(*made, 100, 100).value_or(-1);
    const std::array<double, 6> at{1, 0, 0, 1, 10, 10};
    struct Case {
        const char* font;
        std::string utf8;
        int code;
        std::string named;  // in the error text
    };
    const Case cases[] = {
        {"Helvetica", "pizza 🍕", kPdfErrEncoding, "U+1F355 «🍕»"},
        {"Helvetica", "Ω", kPdfErrEncoding, "U+03A9"},
        {"Helvetica", "tab\there", kPdfErrEncoding, "U+0009"},
        {"Times-Roman", "ok", 7, "Times-Roman"},
        {"Helvetica", "\xc3(", 7, "UTF-8"},
    };
    for (const Case& c : cases) {
        auto added = engine().add_text(*made, page, c.font, 10, at, std::string_view(c.utf8));
        ASSERT_FALSE(added.has_value()) << c.utf8;
        EXPECT_EQ(added.error().code, c.code) << c.utf8;
        EXPECT_NE(added.error().message.find(c.named), std::string::npos) << added.error().message;
    }
    const char16_t lone_surrogate[] = {u'a', static_cast<char16_t>(0xD800)};
    auto added = engine().add_text(*made, page, "Helvetica", 10, at, std::u16string_view(lone_surrogate, 2));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().code, 7);
    EXPECT_EQ(engine().add_text(*made, page + 1, "Helvetica", 10, at, std::string_view("x")).error().code, kPdfErrPage);
}

// The page-count mend's attempts noted since the last call (test builds note
// them in the file BRIVO_TEST_PDF_COUNT_MENDS names), one word each.
std::vector<std::string> attempts_since(const fs::path& noted) {
    std::vector<std::string> lines;
    std::ifstream in(noted);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(noted);
    return lines;
}

// Opens `bytes` and reads every page the engine counts, twice; "?" for a page
// that cannot be read, "<code>" for a file that cannot be opened; and last
// "<written>" when the file is no longer the bytes it was.
std::vector<std::string> read_twice(const TempDir& dir, const std::string& bytes) {
    const fs::path path = dir.write("letto.pdf", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto doc = engine().open(fd);
    ::close(fd);
    std::vector<std::string> texts;
    if (doc) {
        page_texts(*doc);
        texts = page_texts(*doc);
    } else {
        texts = {"<" + std::to_string(doc.error().code) + ">"};
    }
    if (sha256_file(path).value_or("") != sha256_hex(bytes)) texts.push_back("<written>");
    return texts;
}

const std::vector<std::string> kThreeWords{"uno", "due", "tre"};

bool understated_counts_are_mended_in_place() {
    TempDir dir;
    const fs::path noted = dir / "tentativi.txt";
    ::setenv("BRIVO_TEST_PDF_COUNT_MENDS", noted.c_str(), 1);
    const std::string counted_once = fixtures::counted_pdf({.words = kThreeWords, .count = 1});
    const std::string streamed_once = fixtures::counted_pdf({.words = kThreeWords, .count = 1, .xref_stream = true});
    const std::string small_with_8m_integers =
        fixtures::counted_pdf({.words = kThreeWords, .count = 1, .xref_stream = true, .unused_integers = 8'000'000});
    bool ok = holds(small_with_8m_integers.size() < 20'000, fmt::format("{} bytes", small_with_8m_integers.size()));
    struct Case {
        std::string what;
        std::string bytes;
        std::vector<std::string> texts;     // as read, twice over
        std::vector<std::string> attempts;  // of the mend, in all
    };
    const std::vector<std::string> mended{"mended"};
    const std::vector<Case> cases = {
        {"table, /Count 1", counted_once, kThreeWords, mended},
        {"stream, /Count 1", streamed_once, kThreeWords, mended},
        {"17 KB, /Count 1 and 8 M unused integers", small_with_8m_integers, kThreeWords, mended},
        {"stream, /Count 0", fixtures::counted_pdf({.words = kThreeWords, .count = 0, .xref_stream = true}),
         kThreeWords, mended},
        // The root written again keeps what its pages inherit from it.
        {"table, /Count 1, pages inheriting",
         fixtures::counted_pdf({.words = kThreeWords, .count = 1, .inherited = true}), kThreeWords, mended},
        {"stream, /Count 2, pages inheriting",
         fixtures::counted_pdf({.words = kThreeWords, .count = 2, .xref_stream = true, .inherited = true}),
         kThreeWords, mended},
        // A damaged table: poppler rebuilds it, with the update, from the whole file.
        {"offsets astray, /Count 1",
         fixtures::counted_pdf({.words = kThreeWords, .count = 1, .shifted_offsets = true}), kThreeWords, mended},
        // Bytes after "%%EOF": the last section is found where poppler finds
        // it, within the last 25 KB; past them poppler rebuilds the table from
        // the objects, and the update, last in the file, with it.
        {"table, /Count 1, 5,000 NULs after %%EOF", counted_once + std::string(5000, '\0'), kThreeWords, mended},
        {"table, /Count 1, 1.8 KB of text after %%EOF", counted_once + fixtures::text_after_eof(1800), kThreeWords,
         mended},
        {"stream, /Count 1, 1.8 KB of text after %%EOF", streamed_once + fixtures::text_after_eof(1800), kThreeWords,
         mended},
        {"table, /Count 1, 30,000 NULs after %%EOF", counted_once + std::string(30'000, '\0'), kThreeWords, mended},
        // Encrypted with an empty user password: the update holds no string,
        // nothing that would be decrypted.
        {"encrypted, no password, /Count 1", fixtures::password_protected(counted_once, ""), kThreeWords, mended},
        {"encrypted, no password, stream, /Count 1", fixtures::password_protected(streamed_once, ""), kThreeWords,
         mended},
        {"encrypted, no password, /Count 1, 5,000 NULs after %%EOF",
         fixtures::password_protected(counted_once, "") + std::string(5000, '\0'), kThreeWords, mended},
        // A string in the root would be written in clear, and poppler decrypts it.
        {"encrypted, no password, /Count 1, a string in the root",
         fixtures::password_protected(
             fixtures::counted_pdf({.words = kThreeWords, .count = 1, .root_entries = "/Nota (bozza)"}), ""),
         {"uno", "?", "?"}, {"left alone"}},
        // A right count: nothing to mend, nothing made.
        {"17 KB, /Count 3",
         fixtures::counted_pdf({.words = kThreeWords, .count = 3, .xref_stream = true, .unused_integers = 8'000'000}),
         kThreeWords, {}},
        {"table, /Count 3", fixtures::counted_pdf({.words = kThreeWords, .count = 3}), kThreeWords, {}},
        // A password is still asked for.
        {"encrypted, /Count 1", fixtures::password_protected(counted_once, "segreto"),
         {"<" + std::to_string(kPdfErrPassword) + ">"}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> texts = read_twice(dir, c.bytes);
        ok = holds(texts == c.texts, fmt::format("{}: read {}", c.what, texts)) && ok;
        const std::vector<std::string> attempts = attempts_since(noted);
        ok = holds(attempts == c.attempts, fmt::format("{}: attempts {}", c.what, attempts)) && ok;
        const std::uint64_t peak = testing::pdf_readers_peak_memory();
        ok = holds(peak < (100u << 20), fmt::format("{}: a reader held {} MiB", c.what, peak >> 20)) && ok;
    }

    // Copying pages needs no mend: qpdf reads the tree itself.
    PdfDocument made = *engine().new_document();
    PdfDocument source = open_bytes(dir, "fonte.pdf", small_with_8m_integers, &made.session());
    const int every[] = {0, 1, 2};
    ok = holds(engine().page_count(source).value_or(-1) == 3, "the source's pages") && ok;
    ok = holds(engine().import_pages(made, source, every, 0).has_value(), "the copy") && ok;
    PdfDocument back = open_bytes(dir, "copia.pdf", save_to_string(made));
    ok = holds(page_texts(back) == kThreeWords, fmt::format("the copy: {}", page_texts(back))) && ok;
    const std::vector<std::string> attempts = attempts_since(noted);
    ok = holds(attempts.empty(), fmt::format("the copy: attempts {}", attempts)) && ok;
    return ok;
}

TEST(PdfEngine, PagesPastAnUnderstatedCountAreReadWithoutCopyingTheFile) {
    testing::in_a_process_of_its_own(understated_counts_are_mended_in_place);
}

bool a_failed_mend_is_not_tried_again() {
    TempDir dir;
    const fs::path noted = dir / "tentativi.txt";
    ::setenv("BRIVO_TEST_PDF_COUNT_MENDS", noted.c_str(), 1);
    ::setenv("BRIVO_TEST_PDF_COUNT_MEND_FAILS", "1", 1);
    // Read twice, every page tried each time: the pages past /Count stay
    // unreadable, the mend tried once.
    const std::vector<std::string> texts =
        read_twice(dir, fixtures::counted_pdf({.words = kThreeWords, .count = 1, .xref_stream = true}));
    bool ok = holds(texts == std::vector<std::string>{"uno", "?", "?"}, fmt::format("read {}", texts));
    const std::vector<std::string> attempts = attempts_since(noted);
    ok = holds(attempts == std::vector<std::string>{"failed"}, fmt::format("attempts {}", attempts)) && ok;
    return ok;
}

TEST(PdfEngine, AFailedMendIsNotTriedAgain) { testing::in_a_process_of_its_own(a_failed_mend_is_not_tried_again); }

// A mended document reads its file in place. Shortened or rewritten meanwhile,
// the file fails that document's pages from then on, and its reader goes on
// with the session's next document.
TEST(PdfEngine, AFileChangedWhileReadFailsItsDocumentAlone) {
    TempDir dir;
    // Not in the mapping's first page, nor in its last, which the update's
    // bytes made a copy of its own.
    const std::string counted = fixtures::counted_pdf_with_pages_inside(kThreeWords, 1);
    const std::string other_words = fixtures::counted_pdf_with_pages_inside({"UNO", "DUE", "TRE"}, 1);
    ASSERT_EQ(other_words.size(), counted.size());
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"shortened to 4 KiB", [](const fs::path& p) { fs::resize_file(p, 4096); }},
        {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
        {"rewritten at the same size",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << other_words; }},
    };
    auto session = engine().session();
    ASSERT_TRUE(session.has_value());
    for (const Case& c : cases) {
        const fs::path path = dir.write("cambiato.pdf", counted);
        // An hour ago: a write from now on gives the file another time.
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        auto doc = engine().open(*session, fd);
        ::close(fd);
        ASSERT_TRUE(doc.has_value()) << c.what;
        EXPECT_EQ(engine().page_count(*doc).value_or(-1), 3) << c.what;
        EXPECT_EQ(engine().page_text(*doc, 1).value_or("?"), "due") << c.what;
        c.change(path);
        for (int page : {2, 0}) {
            auto text = engine().page_text(*doc, page);
            EXPECT_FALSE(text.has_value()) << c.what << ", page " << page + 1 << ": " << text.value_or("");
            if (!text) {
                EXPECT_EQ(text.error().code, kPdfErrPage) << c.what << ": " << text.error().message;
            }
        }
        PdfDocument next = open_bytes(dir, "dopo.pdf", fixtures::text_pdf({{595, 842, {"dopo"}}}), &*session);
        EXPECT_EQ(engine().page_text(next, 0).value_or("?"), "dopo") << c.what;
    }
}

}  // namespace
}  // namespace brivo::extract
