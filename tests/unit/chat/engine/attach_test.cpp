// Files attached to the chat bar: the checks of chat_attach in their order, the
// reading of documents and pictures (pictures seen through a recogniser that
// records what it is given, or the real one), the summary the page gets, and the
// attachment's life across failures, detaches and overlapping attaches.
#include "chat/attach/attach.h"
#include "chat/picture/picture.h"
#include "commands/chat/chat_commands.h"
#include "common/utf8.h"
#include "shell/granted_paths.h"

#include "chat_fixture.h"
#include "fixtures/pdf_fixtures.h"
#include "unit/extract/docx_builder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <future>
#include <mutex>

namespace brivo::chat {
namespace {

namespace fs = std::filesystem;
using testing::ChatFixture;

// Sees the pixels recognition gets and answers a scripted text.
struct RecordingRecognizer {
    // Held while the recognition callback records and answers. The tests read the two vectors
    // without it, once the attach that filled them has returned.
    std::mutex mutex;
    // Width and height of each picture handed over, in the order of the calls, so back() is the
    // latest one and an empty vector means recognition was never reached.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<ocr::RgbaImage> images;
    // Copied out at each recognition. A test sets it before attaching, either to another text or
    // to an OcrError when it wants recognition to fail.
    std::expected<std::string, ocr::OcrError> answer = std::string("Bolletta della luce, scadenza 12 marzo");

    // Two callbacks: the first lists the languages on offer, the second stands in for the
    // recognition itself. The second captures this, so the recorder must outlive the
    // PictureRecognizer it returns.
    PictureRecognizer seam() {
        return {[] { return std::vector<UiLanguage>{UiLanguage::Italian, UiLanguage::English}; },
                [this](const ocr::RgbaImage& image, const std::vector<UiLanguage>&) {
                    std::lock_guard lock(mutex);
                    sizes.emplace_back(image.width, image.height);
                    images.push_back(image);
                    return answer;
                }};
    }
};

// A picture saved by GdkPixbuf: white, with the top-left quarter black (so that
// an upright reading can be told from a turned one).
void save_picture(const fs::path& path, int width, int height, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // The colour is red, green, blue, alpha from the high byte down. The pixbuf has no alpha
    // channel, so the last byte has no effect here.
    gdk_pixbuf_fill(pixbuf, 0xffffffff);
    // A sub-pixbuf shares the pixels of its parent, so filling the corner paints straight into the
    // picture. For 80 × 60 the black part is columns 0 to 39 and rows 0 to 29.
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, width / 2, height / 2);
    gdk_pixbuf_fill(corner, 0x000000ff);
    g_object_unref(corner);
    GError* error = nullptr;
    // The format comes from type and not from the extension of the path, which lets a test store a
    // JPEG under a .png name. The closing nullptr ends the list of save options. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr)) << (error ? error->message : "");
    g_object_unref(pixbuf);
}

// The JPEG with an Exif block saying how to turn it for viewing (6: a quarter
// turn clockwise), put first as cameras do.
std::string with_exif_orientation(const std::string& jpeg, char orientation) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes, where a plain C string would end at the first.
    // The 8 in the TIFF header is the offset of the directory, which follows right after those
    // eight bytes. The single entry takes twelve bytes: tag, type, count, then the value padded to
    // four.
    const std::string body = "Exif\0\0"s + "MM\0*\0\0\0\x08"s + "\0\x01"s  // big-endian TIFF, one entry
                             + "\x01\x12\0\x03\0\0\0\x01\0"s + orientation + "\0\0"s  // Orientation, SHORT
                             + "\0\0\0\0"s;                                                // no further entries
    // A JPEG segment length counts its own two bytes but not the marker. The body is 6 + 8 + 2 +
    // 12 + 4 = 32 bytes, so the length is 34, written high byte first as 00 22.
    const std::size_t length = body.size() + 2;
    // The first two bytes are the start-of-image marker and must stay in front. The new segment
    // goes between them and everything that followed.
    return jpeg.substr(0, 2) + "\xff\xe1"s + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body +
           jpeg.substr(2);
}

// Binary mode and stream-buffer iterators copy the bytes untouched, whitespace included. A file
// that can't be opened gives an empty string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The brightness of one pixel, 0 to 255.
int brightness(const ocr::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding, four bytes a pixel. In a picture 60 wide, pixel (45,
    // 20) starts at (20 × 60 + 45) × 4 = 4980. The cast makes the product 64-bit on the usual
    // 64-bit platforms, and x and y must lie inside the picture.
    const std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    // The fourth byte, alpha, is left out of the average.
    return (pixel[0] + pixel[1] + pixel[2]) / 3;
}

// Makes a file of an exact size without writing its content: one 'x', then zeros added by the
// resize. The temporary stream closes at the end of its statement, so the byte is on file before
// the size changes.
void sparse_file(const fs::path& path, std::uint64_t size) {
    std::ofstream(path).put('x');
    fs::resize_file(path, size);
}

// Resident memory of this process as Linux reports it in /proc, in KiB. The number is read after
// the six characters of "VmRSS:", where stol skips the blanks and stops at the unit. Without such
// a line the answer is 0.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

// Attaches files the way the page would, with the recording recogniser in place of the real one,
// and compares the sentences or the summary that come back.
class Attach : public ChatFixture {
protected:
    // The granted paths live outside the fixture, so they are cleared on both sides of a test.
    // Otherwise a grant from one test could let a refusal expected by another go through.
    Attach() { shell::clear_granted_paths_for_tests(); }
    ~Attach() override { shell::clear_granted_paths_for_tests(); }

    // Writes the file under files/ and grants that one path. Grants add up: a test can call this
    // several times and still attach the first file.
    fs::path granted(const std::string& name, std::string_view bytes) {
        const fs::path path = dir.write("files/" + name, bytes);
        shell::grant_paths({path.string()});
        return path;
    }
    // Runs chat_attach and then the conversion the page's summary goes through, so the tests check
    // both together. An error is passed on unchanged.
    std::expected<nlohmann::ordered_json, std::string> attach(const std::string& path) {
        auto attached = chat_attach(chat_app(), path, recognizer.seam());
        if (!attached) return std::unexpected(attached.error());
        return commands::chat_attachment_json(*attached);
    }
    // Returns a copy taken inside with_chat_bar, so it can be inspected afterwards without holding
    // on to the bar's own state. Empty when nothing is attached.
    std::optional<AttachedFile> attached() {
        return with_chat_bar([](ChatBarState& bar) { return bar.attachment; });
    }
    // The sentence chat_attach answers for `path`, or "ok".
    std::string outcome(const std::string& path) {
        auto answer = attach(path);
        return answer ? "ok" : answer.error();
    }

    // Its seam() captures a pointer to it, which stays valid because it lives as long as the
    // fixture.
    RecordingRecognizer recognizer;
};

// Holds well over the twenty letters and digits that a document needs to count as having text.
const std::string kText = "Contratto di affitto: scadenza il 30 giugno, canone 800 euro.";

// The order is: a local absolute path, a granted one, a readable extension, and last a regular
// file that exists. A case that would fail several checks must get the sentence of the first.
TEST_F(Attach, TheChecksRefuseInTheirOrder) {
    const fs::path text = granted("nota.txt", kText);
    const fs::path zip = granted("archivio.zip", "PK");
    // The whole name is ".png", which counts as a name without an extension, so the refusal shows
    // an empty one after the dot.
    const fs::path dotted = granted(".png", "x");
    // A folder with a readable extension and a grant of its own passes the earlier checks and is
    // stopped only because it is not a file.
    const fs::path folder = dir / "files" / "cartella.pdf";
    fs::create_directories(folder);
    shell::grant_paths({folder.string()});
    // Exists and has a readable type, so the missing grant is the one reason left to refuse it.
    const fs::path never_dropped = dir.write("altro/segreto.txt", kText);
    // Granting a folder covers what lies under it. That is how the missing sparito.txt, never
    // granted by name, gets as far as the check that the file exists.
    shell::grant_paths({(dir / "files").string()});

    const std::string local = "Trascinami un file di questo computer.";
    const std::string not_granted = "Uso solo i file che mi trascini o che scegli tu.";
    // The first path shows that blanks around it are trimmed. The one through files/../altro
    // begins with the granted folder as text, yet must be refused, since it leads out of it. The
    // .zip under altro gets the answer about grants, not the one about its type.
    const struct {
        std::string path;
        std::string answer;
    } cases[] = {
        {"  " + text.string() + " \n", "ok"},
        {"", local},
        {"   ", local},
        {"relativo/nota.txt", local},
        {"/" + text.string(), local},  // two slashes
        {never_dropped.string(), not_granted},
        {(dir / "altro" / "archivio.zip").string(), not_granted},  // before its extension
        {(dir / "files" / ".." / "altro" / "segreto.txt").string(), not_granted},
        {zip.string(), "Non so leggere i file .zip"},
        {dotted.string(), "Non so leggere i file ."},
        {folder.string(), "Il file non c'è più."},
        {(dir / "files" / "sparito.txt").string(), "Il file non c'è più."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.path), c.answer) << c.path;
}

TEST_F(Attach, DocumentsAreReadWithTheirLimits) {
    // Thirty and twenty-nine pages sit on either side of the page limit: the first is reported as
    // truncated, the second is not.
    std::vector<fixtures::TextPage> thirty(30, fixtures::TextPage{595, 842, {"pagina con poco testo"}});
    std::vector<fixtures::TextPage> twenty_nine(29, fixtures::TextPage{595, 842, {"pagina con poco testo"}});
    fs::create_directories(dir / "files");
    const fs::path docx = dir / "files" / "lettera.docx";
    // Built by its own helper because a .docx is a packed archive, while granted() writes plain
    // bytes. It is therefore granted by hand on the next line.
    brivo::testing::write_docx(docx, "<w:p><w:r><w:t>" + kText + "</w:t></w:r></w:p>");
    shell::grant_paths({docx.string()});
    // The text limit is 60000 characters: 70000 are cut to that and flagged, exactly 60000 are
    // kept whole and not flagged.
    const struct {
        fs::path path;
        std::uint32_t pages;
        // Zero means that the count is not checked for this case.
        std::size_t chars;
        bool truncated;
    } cases[] = {
        {granted("lungo.txt", std::string(70000, 'a')), 1, 60000, true},
        {granted("giusto.md", std::string(60000, 'b')), 1, 60000, false},
        {granted("venti.txt", "abcdefghij0123456789"), 1, 20, false},
        {granted("trenta.PDF", fixtures::text_pdf(thirty)), 30, 0, true},
        {granted("ventinove.pdf", fixtures::text_pdf(twenty_nine)), 29, 0, false},
        {docx, 1, 0, false},  // its paragraph end counts too
    };
    for (const auto& c : cases) {
        auto answer = attach(c.path.string());
        ASSERT_TRUE(answer.has_value()) << c.path << ": " << answer.error();
        // Only the last part of the path is shown, with its case kept, as in trenta.PDF.
        EXPECT_EQ((*answer)["name"], c.path.filename().string());
        EXPECT_EQ((*answer)["pages"], c.pages) << c.path;
        if (c.chars) {
            EXPECT_EQ((*answer)["chars"], c.chars) << c.path;
        }
        EXPECT_EQ((*answer)["truncated"], c.truncated) << c.path;
        EXPECT_TRUE((*answer)["image_text"].is_null());
        // The summary is an ordered_json, which keeps insertion order, so this pins the order of
        // the keys as well as their names.
        std::vector<std::string> keys;
        for (const auto& [key, value] : answer->items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "pages", "chars", "truncated", "image_text"}));
    }
    // Ten letters and nine digits make nineteen: the blanks and punctuation don't count. venti.txt
    // above, with twenty, is accepted.
    EXPECT_EQ(outcome(granted("poco.txt", "abcdefghij012345678 ... !!").string()),
              "Nel file non trovo testo da leggere.");
    // The same thirty pages that are readable above, so the password alone causes the refusal.
    const std::string secret = fixtures::password_protected(fixtures::text_pdf(thirty), "segreta");
    EXPECT_EQ(outcome(granted("chiuso.pdf", secret).string()), "Non riesco a leggerlo: è protetto da password");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(outcome(granted("chiuso2.pdf", secret).string()), "I can't read it: it's password-protected");
    EXPECT_EQ(outcome(granted("rotto.pdf", fixtures::damaged_pdf()).string()), "I can't read it: it looks damaged");
    // Crypt filters some writers use, which the reading once took for a
    // damaged file or one without text.
    for (fixtures::CryptFilterVariant variant : fixtures::kCryptFilterVariants) {
        // The variant's number gives each file its own name and tells in a failure message which
        // variant it was.
        const std::string name = "filtri-" + std::to_string(static_cast<int>(variant)) + ".pdf";
        EXPECT_EQ(outcome(granted(name, fixtures::crypt_filters_unusual({kText}, variant)).string()),
                  "I can't read it: it's password-protected")
            << name;
    }
    // The other tests compare Italian sentences, so the language is put back.
    set_ui_language(UiLanguage::Italian);
}

TEST_F(Attach, SizeLimitsComeFromTheMetadata) {
    fs::create_directories(dir / "files");
    const fs::path exact_picture = dir / "files" / "esatta.jpg";
    save_picture(exact_picture, 40, 30, "jpeg");
    // The limit itself is still allowed and one byte more is refused. The JPEG decoder stops at
    // the end of the picture, so the padding doesn't spoil it.
    fs::resize_file(exact_picture, kPictureSizeLimit);  // zeros after the picture's end
    const fs::path big_picture = dir / "files" / "grande.png";
    // An 'x' followed by zeros is no picture. Getting the sentence about size and not the one
    // about a damaged image shows that size is judged before decoding.
    sparse_file(big_picture, kPictureSizeLimit + 1);
    const fs::path exact_document = dir / "files" / "esatto.txt";
    sparse_file(exact_document, kDocumentSizeLimit);
    const fs::path big_document = dir / "files" / "grande.txt";
    sparse_file(big_document, kDocumentSizeLimit + 1);
    shell::grant_paths({(dir / "files").string()});
    EXPECT_EQ(outcome(exact_picture.string()), "ok");
    EXPECT_EQ(outcome(big_picture.string()), "Il file è troppo grande per leggerlo qui.");
    // This content has no real text, so the attach need not succeed. The check only rules out the
    // refusal for size.
    EXPECT_NE(outcome(exact_document.string()), "Il file è troppo grande per leggerlo qui.");
    EXPECT_EQ(outcome(big_document.string()), "Il file è troppo grande per leggerlo qui.");
}

TEST_F(Attach, PicturesAreDecodedByContentUprightAndScaled) {
    fs::create_directories(dir / "files");
    shell::grant_paths({(dir / "files").string()});
    const fs::path large = dir / "files" / "FOTO.JPEG";
    save_picture(large, 5000, 3000, "jpeg");
    auto answer = attach(large.string());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["image_text"], "Bolletta della luce, scadenza 12 marzo");
    EXPECT_EQ((*answer)["pages"], 1);
    // The longer side comes down from 5000 to 2600, a factor of 0.52, and the shorter follows:
    // 3000 × 0.52 = 1560. The small pictures below keep their size.
    EXPECT_EQ(recognizer.sizes.back(), std::make_pair(2600u, 1560u));
    EXPECT_TRUE(attached()->from_image);

    // A JPEG with a PNG name is read as the JPEG it is.
    const fs::path disguised = dir / "files" / "finta.png";
    save_picture(disguised, 64, 48, "jpeg");
    EXPECT_EQ(outcome(disguised.string()), "ok");
    EXPECT_EQ(recognizer.sizes.back(), std::make_pair(64u, 48u));
    for (const char* type : {"bmp", "tiff"}) {
        // The format name and the extension differ for TIFF: GdkPixbuf says "tiff", the file is
        // named .tif.
        const fs::path other = dir / "files" / (std::string("altra.") + (type[0] == 'b' ? "bmp" : "tif"));
        save_picture(other, 30, 20, type);
        EXPECT_EQ(outcome(other.string()), "ok") << type;
    }

    // Vector and icon formats are not pictures here, whatever their name.
    const std::string cant_open = "Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.";
    // The .png name carries these two past the check of the extension, so the refusal has to come
    // from looking at the content.
    const fs::path svg = granted("disegno.png", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    const fs::path xpm = granted("icona.png", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n");
    EXPECT_EQ(outcome(svg.string()), cant_open);
    EXPECT_EQ(outcome(xpm.string()), cant_open);
    // Begins with the genuine PNG signature and then breaks off into junk, so it is taken for a
    // PNG and fails in decoding.
    EXPECT_EQ(outcome(granted("rotta.png", "\x89PNG\r\n\x1a\n rotta").string()), cant_open);
}

TEST_F(Attach, ATurnedPhotoIsReadUpright) {
    fs::create_directories(dir / "files");
    const fs::path stored = dir / "files" / "stored.jpg";
    save_picture(stored, 80, 60, "jpeg");  // black top-left quarter
    const fs::path photo = dir / "files" / "foto.jpg";
    // The argument is the byte value 6, not the digit character. The temporary stream closes at
    // the end of the statement, before the photo is read.
    std::ofstream(photo, std::ios::binary) << with_exif_orientation(read_bytes(stored), 6);
    shell::grant_paths({photo.string()});
    ASSERT_EQ(outcome(photo.string()), "ok");
    // The stored 80 × 60 arrives as 60 × 80, since a quarter turn swaps the sides.
    ASSERT_EQ(recognizer.sizes.back(), std::make_pair(60u, 80u));
    // A reference into the recorder's vector, good only until another picture is recorded.
    const ocr::RgbaImage& seen = recognizer.images.back();
    // Turned a quarter clockwise, the stored top-left corner is at the top right.
    EXPECT_LT(brightness(seen, 45, 20), 60);
    // After the turn the black quarter covers columns 30 to 59 and rows 0 to 39. This point lies
    // to its left and the next one below it. Read without turning, this point would be black. The
    // thresholds 60 and 200 leave room for JPEG losses.
    EXPECT_GT(brightness(seen, 15, 20), 200);
    EXPECT_GT(brightness(seen, 45, 60), 200);
}

TEST_F(Attach, AHeicPhotoIsReadThroughTheHeifLoader) {
    fs::create_directories(dir / "files");
    const fs::path png = dir / "files" / "origine.png";
    save_picture(png, 64, 48, "png");  // black top-left quarter
    const fs::path photo = dir / "files" / "foto.heic";
    // The result is a newly allocated path, or null when the program is not on PATH. Only its
    // presence matters, so it is freed at once.
    gchar* encoder = g_find_program_in_path("heif-enc");
    ASSERT_NE(encoder, nullptr) << "heif-enc is missing: scripts/deps installs it (libheif-examples)";
    g_free(encoder);
    const std::string in = png.string();
    const std::string out = photo.string();
    // The argument list must end with nullptr, and its strings belong to in and out, which have to
    // live until the call returns.
    gchar* argv[] = {const_cast<gchar*>("heif-enc"), const_cast<gchar*>("-o"), const_cast<gchar*>(out.c_str()),
                     const_cast<gchar*>(in.c_str()), nullptr};
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // The program is given by bare name, so PATH has to be searched. Standard output is dropped,
    // while standard error is captured for the failure message. Combining the flags gives an int
    // in C++, hence the cast.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL);
    // True means that the encoder was started and waited for. Whether it succeeded is in status,
    // checked separately below.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &errors, &status, &error))
        << (error ? error->message : "");
    // Copied before the buffer is freed, because the assertion that prints it may leave the test.
    const std::string encoder_errors = errors ? errors : "";
    g_free(errors);
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "heif-enc failed: " << encoder_errors;

    shell::grant_paths({photo.string()});
    ASSERT_EQ(outcome(photo.string()), "ok");
    ASSERT_EQ(recognizer.sizes.back(), std::make_pair(64u, 48u));
    const ocr::RgbaImage& seen = recognizer.images.back();
    // The black quarter of 64 × 48 covers columns 0 to 31 and rows 0 to 23. The other two points
    // lie to its right and below it.
    EXPECT_LT(brightness(seen, 10, 10), 60);
    EXPECT_GT(brightness(seen, 50, 10), 200);
    EXPECT_GT(brightness(seen, 10, 40), 200);
    EXPECT_TRUE(attached()->from_image);
}

TEST_F(Attach, RecognitionDataWithoutItalianOrEnglishNamesThePackages) {
    const fs::path picture = dir / "files" / "cartello.png";
    fs::create_directories(picture.parent_path());
    // A sound picture, so the refusals below come from the recognition data alone.
    save_picture(picture, 40, 30, "png");
    shell::grant_paths({picture.string()});
    // Holds only Tesseract's orientation and script data, with no language to read text in. The
    // answer then names the packages to install, while the empty folder below gets the general
    // sentence that the reader is missing.
    const fs::path orientation_only = dir / "tessdata-osd";
    fs::create_directories(orientation_only);
    fs::create_symlink("/usr/share/tesseract-ocr/5/tessdata/osd.traineddata", orientation_only / "osd.traineddata");
    const fs::path empty = dir / "tessdata-vuota";
    fs::create_directories(empty);
    const struct {
        fs::path folder;
        UiLanguage language;
        std::string answer;
    } cases[] = {
        {orientation_only, UiLanguage::Italian,
         "Per leggere le immagini mi serve il riconoscimento del testo in italiano o in inglese: installa il pacchetto "
         "tesseract-ocr-ita o tesseract-ocr-eng."},
        {orientation_only, UiLanguage::English,
         "To read images I need text recognition for Italian or English: install the tesseract-ocr-eng or "
         "tesseract-ocr-ita package."},
        {empty, UiLanguage::Italian, "Su questo computer manca il lettore di testo delle immagini (l'OCR di sistema)."},
    };
    for (const auto& c : cases) {
        set_ui_language(c.language);
        // Calls chat_attach directly because attach() would put in the recording recogniser. Here
        // the real one runs, pointed at the folder of the case.
        auto answer = chat_attach(chat_app(), picture.string(), system_picture_recognizer(ocr::OcrSetup{c.folder}));
        ASSERT_FALSE(answer.has_value()) << c.folder;
        EXPECT_EQ(answer.error(), c.answer) << c.folder;
    }
    set_ui_language(UiLanguage::Italian);
}

TEST_F(Attach, AHugeDeclaredPictureIsRefusedBeforeAnyPixel) {
    // A PNG header declaring 40000 × 40000 followed by almost nothing.
    const fs::path path = dir / "files" / "enorme.png";
    fs::create_directories(path.parent_path());
    {
        // Starts from a real 1 × 1 PNG, so everything but the patched header is well formed.
        GdkPixbuf* small = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
        gdk_pixbuf_fill(small, 0xffffffff);
        gchar* buffer = nullptr;
        gsize size = 0;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(small, &buffer, &size, "png", nullptr, nullptr));
        std::string bytes(buffer, size);
        g_free(buffer);
        g_object_unref(small);
        // The IHDR width and height, then a CRC that no longer matches (decoders
        // that check it stop too; either way nothing may be allocated).
        const auto put = [&](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
        };
        // Eight bytes of signature, four of chunk length and four of chunk type put the width at
        // 16 and the height at 20.
        put(16, 40000);
        put(20, 40000);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    shell::grant_paths({path.string()});
    // At three bytes a pixel the declared picture would take 4.8 billion bytes, far above the 32
    // MiB of growth accepted below.
    const long before = resident_kib();
    EXPECT_EQ(outcome(path.string()),
              "Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.");
    EXPECT_LT(resident_kib() - before, 32 * 1024) << "the pixels were allocated";
    EXPECT_TRUE(recognizer.sizes.empty());
}

TEST_F(Attach, RecognisedTextIsTidiedAndMustHoldLettersOrDigits) {
    const fs::path picture = dir / "files" / "scontrino.png";
    fs::create_directories(picture.parent_path());
    save_picture(picture, 40, 30, "png");
    shell::grant_paths({picture.string()});
    // Each line loses its outer blanks and the carriage return, a run of empty lines becomes one,
    // and those at the end go. What is left has eight letters and digits, so the minimum of twenty
    // for documents doesn't apply to pictures.
    recognizer.answer = std::string("  parola\r\n\n\n\n   42   \n\n");
    auto answer = attach(picture.string());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["image_text"], "parola\n\n42");
    // A line holding only a blank counts as empty, so the three line breaks after the "a" shrink
    // to two.
    EXPECT_EQ(tidy_ocr_text("\n\n  a  \n \n\n b\n"), "a\n\nb");

    recognizer.answer = std::string(" .,;:!? -- ");
    EXPECT_EQ(outcome(picture.string()), "Nell'immagine non trovo testo da leggere.");
    // The "x" given to two of these errors is a technical detail that must not show up in the
    // sentence.
    const struct {
        ocr::OcrError error;
        std::string answer;
    } failures[] = {
        {ocr::OcrError::unavailable(), "Su questo computer manca il lettore di testo delle immagini (l'OCR di sistema)."},
        {ocr::OcrError::languages_missing({UiLanguage::Italian}),
         "Per leggere le immagini mi serve il riconoscimento del testo in italiano o in inglese: installa il pacchetto "
         "tesseract-ocr-ita o tesseract-ocr-eng."},
        {ocr::OcrError::bad_image("x"),
         "Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco."},
        {ocr::OcrError::failed("x"), "Non sono riuscita a leggere il testo dell'immagine."},
    };
    for (const auto& f : failures) {
        recognizer.answer = std::unexpected(f.error);
        EXPECT_EQ(outcome(picture.string()), f.answer);
    }
    EXPECT_EQ(attached()->text, "parola\n\n42") << "a failure keeps the earlier attachment";
}

TEST_F(Attach, AnInvalidNameIsShownWithReplacementCharacters) {
    // The byte 0xFF never occurs in UTF-8. The escape ends at the dot, which is not a hexadecimal
    // digit.
    const std::string name = "conto\xff.txt";
    const fs::path path = dir / "files" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << kText;
    shell::grant_dropped_paths({path.string()});
    // The path is passed with the replacement character in it, which is not the name on disk. The
    // attach must still find the granted file behind that spelling.
    auto answer = attach(utf8::lossy(path.string()));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["name"], "conto\xEF\xBF\xBD.txt");
}

TEST_F(Attach, SuccessMarksActivityReadsAndDetachKeepsTheRest) {
    const fs::path text = granted("nota.txt", kText);
    with_chat_bar([](ChatBarState& bar) {
        // Neither entry has to do with the attachment. They are here to be found again after the
        // detach.
        bar.found_files.emplace(1, "/tmp/x.pdf");
        bar.undoable.insert({ChatHitKind::Note, 7});
    });
    ASSERT_EQ(outcome(text.string()), "ok");
    EXPECT_EQ(fields().anim, pet::Anim::Read);
    {
        // The scope ends the lock before chat_detach and the helpers below run, which would
        // otherwise be called with the mutex held.
        std::lock_guard lock(chat_session().mutex);
        EXPECT_EQ(chat_session().last_activity, clock->now());
        // The two exchanges differ in their last value, and the detach is expected to leave one of
        // them.
        chat_session().history.push_back({"riassumi", "breve", true});
        chat_session().history.push_back({"ciao", "ciao!", false});
    }
    chat_detach();
    EXPECT_FALSE(attached().has_value());
    EXPECT_EQ(history().size(), 1u);
    with_chat_bar([](ChatBarState& bar) {
        EXPECT_EQ(bar.found_files.size(), 1u);
        EXPECT_EQ(bar.undoable.size(), 1u);
    });
}

TEST_F(Attach, TheReadingThatEndsLastStaysAndOvertakesADetach) {
    const fs::path slow = dir / "files" / "lenta.png";
    fs::create_directories(slow.parent_path());
    save_picture(slow, 40, 30, "png");
    const fs::path quick = granted("veloce.txt", kText);
    shell::grant_paths({slow.string()});
    // The gate of the slow reading: the recogniser waits on the shared future until the test sets
    // the promise. It has to be set before first.get(), which waits for that same reading.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Raised from inside the recogniser, so that the quick attach starts only when the slow one is
    // surely under way.
    std::atomic<bool> reading{false};
    PictureRecognizer held{[] { return std::vector<UiLanguage>{UiLanguage::Italian}; },
                           [&](const ocr::RgbaImage&, const std::vector<UiLanguage>&) -> std::expected<std::string, ocr::OcrError> {
                               reading = true;
                               released.wait();
                               return std::string("foto lenta");
                           }};
    // The async policy forces a thread of its own. A deferred call would not start until get(),
    // and the wait for reading would run out.
    auto first = std::async(std::launch::async, [&] { return chat_attach(chat_app(), slow.string(), held); });
    ASSERT_TRUE(wait_until([&] { return reading.load(); }));
    // Completes while the slow reading is still held, so one attach doesn't wait for another.
    ASSERT_EQ(outcome(quick.string()), "ok");
    EXPECT_EQ(attached()->name, "veloce.txt");
    chat_detach();
    release.set_value();
    ASSERT_TRUE(first.get().has_value());
    ASSERT_TRUE(attached().has_value());
    // The slow file was attached first and a detach came after it, yet its reading ended last and
    // so sets the attachment.
    EXPECT_EQ(attached()->name, "lenta.png");
}

}  // namespace
}  // namespace brivo::chat
