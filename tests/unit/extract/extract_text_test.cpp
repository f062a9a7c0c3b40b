// Plain text and Markdown, the extension rule, the file checks and the texts.
#include "extract/extract.h"

#include "common/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace brivo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::size_t kMany = 1'000'000;

fs::path fixture(const char* name) {
    const char* source = std::getenv("BRIVO_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "tests" / "fixtures" / name;
}

std::string read_text(const fs::path& path) {
    auto read = extract_text(path, kMany, 2, fs::path("/nonexistent"));
    EXPECT_TRUE(read.has_value()) << (read ? "" : display_extract_error(read.error()));
    if (!read) {
        return "";
    }
    EXPECT_EQ(read->pages, 1u);
    return read->text;
}

TEST(ExtensionRule, TableOfNames) {
    struct Case {
        const char* path;
        std::optional<std::string> extension;
        bool supported;
    };
    const Case cases[] = {
        {"Notes.TXT", "txt", true},
        {"/x/archive.tar.MD", "md", true},
        {"report.Pdf", "pdf", true},
        {"letter.docx", "docx", true},
        {".md", std::nullopt, false},
        {"/home/u/.profile", std::nullopt, false},
        {"name.", "", false},
        {"photo.JPG", "jpg", false},
        {"README", std::nullopt, false},
        {"/", std::nullopt, false},
        {"a/..", std::nullopt, false},
        {"folder.d/file", std::nullopt, false},
        {"x.\xff", std::nullopt, false},
        {"x.É", "É", false},  // only ASCII letters are lowered here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowercase_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(is_supported_document(c.path), c.supported) << c.path;
    }
}

TEST(ExtractText, UnsupportedBeforeAnyFileAccess) {
    // None of these files exist: the extension alone decides.
    struct Case {
        const char* path;
        const char* extension;
    };
    for (const Case& c : {Case{"/no/such/photo.JPG", "jpg"}, Case{"/no/such/.md", ""},
                          Case{"/no/such/name.", ""}, Case{"/no/such/README", ""}}) {
        auto read = extract_text(c.path, 100, 2, "/nonexistent");
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_EQ(read.error().kind, ExtractError::Kind::Unsupported) << c.path;
        EXPECT_EQ(read.error().text, c.extension) << c.path;
    }
    auto jpg = extract_text("photo.JPG", 100, 2, "/nonexistent");
    EXPECT_EQ(display_extract_error(jpg.error()), "formato non supportato: jpg");
}

TEST(ExtractText, FolderAndMissingFileAreIoErrors) {
    TempDir dir;
    fs::create_directory(dir / "x.pdf");
    auto folder = extract_text(dir / "x.pdf", 100, 2, "/nonexistent");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, ExtractError::Kind::Io);
    EXPECT_EQ(display_extract_error(folder.error()), "errore di I/O: non è un file");

    auto missing = extract_text(dir / "missing.txt", 100, 2, "/nonexistent");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ExtractError::Kind::Io);
    EXPECT_EQ(missing.error().io.code, ENOENT);
    EXPECT_EQ(display_extract_error(missing.error()),
              "errore di I/O: No such file or directory (os error 2)");
}

TEST(PlainText, DecodingTable) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"bom.txt", "\xEF\xBB\xBF" "ciao", "ciao"},
        {"bom-bad.md", "\xEF\xBB\xBF" "a\xE2\x82" "b", "a\xEF\xBF\xBD" "b"},
        {"be.txt", std::string("\xFE\xFF\x00\x61\x00\xE8", 6), "a\xC3\xA8"},
        {"le-surrogate.txt", std::string("\xFF\xFE\x61\x00\x00\xD8\x62\x00", 8), "a\xEF\xBF\xBD" "b"},
        {"le-odd.txt", std::string("\xFF\xFE\x61\x00\x62", 5), "a\xEF\xBF\xBD"},
        {"single.txt", "\xE8", "\xC3\xA8"},
        {"cut-short.txt", "caf\xC3", "caf\xC3\x83"},  // short file: no forgiveness, windows-1252
        {"lines.md", "a\r\nb\rc\n\rd", "a\nb\nc\n\nd"},
        {"empty.txt", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_text(dir.write(c.name, c.bytes)), c.text) << c.name;
    }
}

TEST(PlainText, CommittedFixtures) {
    EXPECT_EQ(read_text(fixture("utf16le-bom.txt")), "Ciao \xC3\xA8\nmondo");
    EXPECT_EQ(read_text(fixture("windows-1252.txt")),
              "Citt\xC3\xA0 \xE2\x82\xAC \xE2\x80\x9Cvirgolette\xE2\x80\x9D\nfine");
}

TEST(PlainText, OnlyTheFirst256KiBAreRead) {
    TempDir dir;
    // 262,143 ASCII bytes, then "è" (2 bytes) straddling the cap, then more.
    std::string bytes(262143, 'a');
    bytes += "\xC3\xA8";
    bytes += std::string(300 * 1024 - bytes.size(), 'b');
    auto cut = extract_text(dir.write("cut.txt", bytes), kMany, 2, "/nonexistent");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->text, std::string(262143, 'a'));  // the valid prefix, no U+FFFD

    // One invalid byte inside the first 256 KiB: the whole read is windows-1252.
    bytes[10] = '\x80';
    auto latin = extract_text(dir.write("latin.txt", bytes), kMany, 2, "/nonexistent");
    ASSERT_TRUE(latin.has_value());
    EXPECT_EQ(latin->text.substr(0, 14), "aaaaaaaaaa\xE2\x82\xAC" "a");
    EXPECT_EQ(latin->text.substr(latin->text.size() - 3), "a\xC3\x83");  // "Ã" from the cut C3
}

TEST(PlainText, CutToMaxChars) {
    TempDir dir;
    auto read = extract_text(dir.write("n.txt", "\xC3\xA8\xC3\xA8\xC3\xA8xyz"), 4, 2, "/nonexistent");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text, "\xC3\xA8\xC3\xA8\xC3\xA8x");
}

TEST(TruncateChars, Table) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"abc", 0, ""},
        {"\xF0\x9F\x98\x80" "b", 1, "\xF0\x9F\x98\x80"},
        {"a\xC3\xA8" "b", 2, "a\xC3\xA8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_chars(c.text, c.n), c.expected) << c.text << " " << c.n;
    }
}

TEST(UnsupportedFormatText, BothLanguages) {
    struct Case {
        const char* path;
        UiLanguage language;
        const char* sentence;
    };
    const Case cases[] = {
        {"IMG.HEIC", UiLanguage::English, "Unsupported format: .heic"},
        {"IMG.HEIC", UiLanguage::Italian, "Formato .heic non supportato"},
        {"README", UiLanguage::Italian, "Formato non supportato"},
        {"README", UiLanguage::English, "Unsupported format"},
        {".bashrc", UiLanguage::English, "Unsupported format"},
        {"name.", UiLanguage::English, "Unsupported format"},
        {"x.ÉTÉ", UiLanguage::Italian, "Formato .été non supportato"},
        {"x.\xFF", UiLanguage::English, "Unsupported format: .\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        ScopedUiLanguage language(c.language);
        EXPECT_EQ(unsupported_format_text(c.path), c.sentence) << c.path;
    }
}

TEST(DisplayExtractError, EveryVariant) {
    EXPECT_EQ(display_extract_error(ExtractError::unsupported("heic")), "formato non supportato: heic");
    EXPECT_EQ(display_extract_error(ExtractError::password_protected()),
              "documento protetto da password");
    EXPECT_EQ(display_extract_error(ExtractError::damaged("il PDF non è leggibile")),
              "file danneggiato: il PDF non è leggibile");
    EXPECT_EQ(display_extract_error(ExtractError::io_error(IoError::from_errno(EACCES))),
              "errore di I/O: Permission denied (os error 13)");
    EXPECT_EQ(display_extract_error(ExtractError::pdfium("x")), "errore pdfium: x");
}

}  // namespace
}  // namespace brivo
