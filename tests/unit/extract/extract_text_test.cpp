// Plain text and Markdown, the extension rule, the file checks and the texts.
#include "extract/extract.h"
#include "extract/internal/readers.h"

#include "common/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <vector>

namespace brivo::extract {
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
        // UTF-8 with stray bytes: each valid sequence is UTF-8, each byte
        // outside one windows-1252.
        {"stray.txt", "Perch\xC3\xA9 la citt\xC3\xA0 \xE8 bella", "Perch\xC3\xA9 la citt\xC3\xA0 \xC3\xA8 bella"},
        {"stray-pair.txt", "\xC3\xA8 \xC3\xA0 \xE2\x82 \xC3\xB9", "\xC3\xA8 \xC3\xA0 \xC3\xA2\xE2\x80\x9A \xC3\xB9"},
        {"one-each.txt", "Perch\xC3\xA9\xE8", "Perch\xC3\xA9\xC3\xA8"},
        {"cut-mixed.txt", "Caf\xC3\xA9 dell\x92" "angolo, perch\xE9", "Caf\xC3\xA9 dell\xE2\x80\x99" "angolo, perch\xC3\xA9"},
        // A pair led by C2 or C3 is UTF-8 even among windows-1252 letters: in
        // windows-1252 "Ã©" is itself only ever "é" decoded wrong.
        {"c3-pair.txt", "caff\xE8 e cr\xC3\xAApe", "caff\xC3\xA8 e cr\xC3\xAApe"},
        // A UTF-8 text whose only fault is its last character, cut: U+FFFD;
        // but a lone E8 may be an "è" of windows-1252 ending a word (one-each).
        {"cut-end.txt", "Perch\xC3\xA9 cos\xC3\xAC pi\xC3", "Perch\xC3\xA9 cos\xC3\xAC pi\xEF\xBF\xBD"},
        {"cut-euro.txt", "Perch\xC3\xA9 10 \xE2\x82", "Perch\xC3\xA9 10 \xEF\xBF\xBD"},
        // windows-1252 whose "\xC8\x94" happens to be valid UTF-8: a capital
        // letter and a closing quote, outnumbered by lone letters.
        {"cp1252.txt", "\x93PERCH\xC8\x94 \xE8 cos\xEC",
         "\xE2\x80\x9CPERCH\xC3\x88\xE2\x80\x9D \xC3\xA8 cos\xC3\xAC"},
        // A look-alike of another script is windows-1252 only alone and glued
        // to an ASCII letter: "腔" after a space, or beside another character
        // above ASCII, is UTF-8.
        {"glued.txt", "Un t\xE8\x85\x94 disse", "Un t\xC3\xA8\xE2\x80\xA6\xE2\x80\x9D disse"},
        {"apart.txt", "Il segno \xE8\x85\x94 e basta", "Il segno \xE8\x85\x94 e basta"},
        {"pair.txt", "Un t\xE8\x85\x94\xE8\x85\x94 disse", "Un t\xE8\x85\x94\xE8\x85\x94 disse"},
        // Greek and Cyrillic letters are no look-alikes, and "\xA9" is no
        // closing mark: "\xCE\xBB" and "\xCE\xA9" are UTF-8's "λ" and "Ω",
        // beside a stray byte too.
        {"greek-glued.txt", "x\xCE\xBB = 532 nm", "x\xCE\xBB = 532 nm"},
        {"ohm-glued.txt", "R1 10k\xCE\xA9", "R1 10k\xCE\xA9"},
        {"cyrillic-glued.txt", "Model A\xD0\x91 ready", "Model A\xD0\x91 ready"},
        {"greek-stray.txt", "x\xCE\xBB = 532 nm, perch\xE8", "x\xCE\xBB = 532 nm, perch\xC3\xA8"},
        {"cyrillic-stray.txt", "Model A\xD1\x96, perch\xE8", "Model A\xD1\x96, perch\xC3\xA8"},
        // Other letters from Greek to Arabic, and the rare combining marks
        // before them, are windows-1252 as a Latin capital before a mark that
        // closes a word: "PERÒ”" is D2 94, UTF-8's "Ҕ", "ALLÔ " D4 A0, "SÍ”"
        // CD 94. Not after "‘", which opens a quote, nor after "×" (D7), no
        // letter: Hebrew's "ה" is D7 94.
        {"capital-quote.txt", "PER\xD2\x94", "PER\xC3\x92\xE2\x80\x9D"},
        {"capital-nbsp.txt", "ALL\xD4\xA0!", "ALL\xC3\x94\xC2\xA0!"},
        {"capital-combining.txt", "S\xCD\x94", "S\xC3\x8D\xE2\x80\x9D"},
        {"kazakh.txt", "X\xD2\x9B", "X\xC3\x92\xE2\x80\xBA"},
        {"theta.txt", "T\xCF\x91", "T\xCF\x91"},
        {"hebrew.txt", "abc\xD7\x94", "abc\xD7\x94"},
        // Beside bytes that are no UTF-8, such a pair is windows-1252 wherever
        // it stands, however many there are, and among UTF-8 too.
        {"kazakh-stray.txt", "X\xD2\x9B, perch\xE8", "X\xC3\x92\xE2\x80\xBA, perch\xC3\xA8"},
        {"capitals-stray.txt", "PER\xD2\x94 PI\xD9\x85 S\xCD\x94 perch\xE8",
         "PER\xC3\x92\xE2\x80\x9D PI\xC3\x99\xE2\x80\xA6 S\xC3\x8D\xE2\x80\x9D perch\xC3\xA8"},
        {"capital-utf8-stray.txt", "Caff\xC3\xA8 \xD8\xB9\xD9\x85 PER\xD2\x94 perch\xE8",
         "Caff\xC3\xA8 \xD8\xB9\xD9\x85 PER\xC3\x92\xE2\x80\x9D perch\xC3\xA8"},
        // So is any letter before a mark that ends a word, whose UTF-8 reading
        // is no letter a European language writes alone: N'Ko after "ß"
        // ("ß“" DF 93, "ß«" DF AB), Latin Extended-B ("È”" C8 94), a
        // combining mark after a capital ("Ì…" CC 85), a Greek or Cyrillic
        // letter ending a word in capitals ("INOUÏ…" CF 85). Not Latin
        // Extended-A ("ą" C4 85), Romanian "ț" (C8 9B), an accent after a
        // small letter ("o" and U+031B), a letter before another
        // ("Azərbaycan", C9 99), a Greek letter after one capital.
        {"nko-stray.txt", "\x84Ich wei\xDF\x93 \xBB" "Das wei\xDF\xAB",
         "\xE2\x80\x9EIch wei\xC3\x9F\xE2\x80\x9C \xC2\xBB" "Das wei\xC3\x9F\xC2\xAB"},
        {"extended-b-stray.txt", "PERCH\xC8\x94 N\xC9\x85 COS\xCC\x85 INOU\xCF\x85 \xDF\xAB perch\xE8",
         "PERCH\xC3\x88\xE2\x80\x9D N\xC3\x89\xE2\x80\xA6 COS\xC3\x8C\xE2\x80\xA6 INOU\xC3\x8F\xE2\x80\xA6 "
         "\xC3\x9F\xC2\xAB perch\xC3\xA8"},
        {"european-stray.txt", "s\xC4\x85 pre\xC8\x9B co\xCC\x9B Az\xC9\x99rbaycan O\xCF\x85 PKC\xCE\xBB perch\xE8",
         "s\xC4\x85 pre\xC8\x9B co\xCC\x9B Az\xC9\x99rbaycan O\xCF\x85 PKC\xCE\xBB perch\xC3\xA8"},
        // A small letter before two such marks is three bytes of UTF-8 ("ì…”"
        // is EC 85 94, Hangul's "셔"): alone after a Latin letter, it is
        // windows-1252 too, in a file that began as UTF-8 as well.
        {"appended.txt", "Caff\xC3\xA8 offerto.\n\x93S\xEC\x85\x94, disse. \x93Un t\xE8\x85\x94\n",
         "Caff\xC3\xA8 offerto.\n\xE2\x80\x9CS\xC3\xAC\xE2\x80\xA6\xE2\x80\x9D, disse. "
         "\xE2\x80\x9CUn t\xC3\xA8\xE2\x80\xA6\xE2\x80\x9D\n"},
        // A title in capitals with nothing else to go by: a letter of Latin
        // Extended-B, of IPA or a combining mark ending a word of Latin
        // capitals, or standing as a word after one, is windows-1252; after a
        // small letter, or alone, UTF-8.
        {"title-extended-b.txt", "PERCH\xC8\x94", "PERCH\xC3\x88\xE2\x80\x9D"},
        {"title-word.txt", "E POI \xC8\x85 COM'\xC8\x94", "E POI \xC3\x88\xE2\x80\xA6 COM'\xC3\x88\xE2\x80\x9D"},
        {"title-combining.txt", "COS\xCC\x85", "COS\xC3\x8C\xE2\x80\xA6"},
        {"title-ipa.txt", "VOC\xCA\x85", "VOC\xC3\x8A\xE2\x80\xA6"},
        {"title-nfd.txt", "co\xCC\x9B", "co\xCC\x9B"},
        {"title-florin.txt", "\xC6\x92 12", "\xC6\x92 12"},
        // UTF-16 without a byte-order mark, told by its NULs.
        {"le-nobom.txt", std::string("F\0a\0t\0t\0u\0r\0a\0 \0\xE8\0", 18), "Fattura \xC3\xA8"},
        {"be-nobom.md", std::string("\0F\0a\0t\0t\0u\0r\0a\0 \0\xE8", 18), "Fattura \xC3\xA8"},
        {"le-euro.txt", std::string("1\0" "0\0 \0\xAC\x20\r\0\n\0", 12), "10 \xE2\x82\xAC\n"},
        // Punctuation of two printable ASCII bytes ("…" U+2026, "•" U+2022)
        // beside an alphabet; CJK whose only character below U+0100 is LF.
        {"le-ellipsis.txt", std::string("A\0p\0r\0i\0&\x20", 10), "Apri\xE2\x80\xA6"},
        {"be-bullet.txt", std::string("\x20\x22\0 \0l\0a\0t\0t\0e", 14), "\xE2\x80\xA2 latte"},
        // A CJK line whose only NUL is its line end's, the last byte.
        {"le-cjk-line.txt", std::string("\xE5\x65\x2C\x67\x9E\x8A\n\0", 8), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
        {"le-cjk-lf.txt", std::string("\x22\x6F\x57\x5B\n\0\x71\x7D\x8B\x4E\n\0", 12),
         "\xE6\xBC\xA2\xE5\xAD\x97\n\xE7\xB5\xB1\xE4\xBA\x8B\n"},
        // An ASCII text whose hole of NULs starts after a line end that one
        // byte order reads as U+000A: its other units are two ASCII bytes.
        {"nul-after-line.txt", "Fattura n. 1\n" + std::string(4, '\0') + "del 3 marzo\n", "Fattura n. 1\ndel 3 marzo\n"},
        // UTF-32 by its mark or by its NULs, up to U+10FFFF; lines of one
        // character are no UTF-16.
        {"utf32-emoji.txt", std::string("\x00\xF6\x01\x00" "a\0\0\0", 8), "\xF0\x9F\x98\x80" "a"},
        {"utf32-pad.txt", std::string("\xFF\xFE\0\0" "a\0\0\0", 8) + std::string(6, '\0'), "a"},
        {"short-lines.txt", "1\n2\n3\n4\n", "1\n2\n3\n4\n"},
        // A run of NULs inside ends a line, but beside whitespace; NULs that
        // pad the end are dropped, as whole units in UTF-16.
        {"nul.txt", std::string("abc\0def", 7), "abc\ndef"},
        {"nul-1252.txt", std::string("caff\xE8\0 e latte", 14), "caff\xC3\xA8 e latte"},
        {"nul-run-start.txt", std::string(3, '\0') + "Fattura n. 12 del 3 marzo", "Fattura n. 12 del 3 marzo"},
        {"nul-run-line.txt", "Fattura n. 12" + std::string(3, '\0') + "\r\ndel 3 marzo", "Fattura n. 12\ndel 3 marzo"},
        {"nul-le-bom.txt", std::string("\xFF\xFE" "a\0\0\0b\0", 8), "a\nb"},
        {"nul-le.txt", std::string("a\0\0\0b\0c\0", 8), "a\nbc"},
        {"nul-tail.txt", "caff\xC3\xA8" + std::string(5, '\0'), "caff\xC3\xA8"},
        {"nul-tail-le.txt", std::string("F\0a\0t\0t\0\xE8\0", 10) + std::string(5, '\0'), "Fatt\xC3\xA8"},
        {"nul-tail-be.txt", std::string("\0F\0a\0t\0t\0\xE8", 10) + std::string(3, '\0'), "Fatt\xC3\xA8"},
        {"lines.md", "a\r\nb\rc\n\rd", "a\nb\nc\n\nd"},
        {"empty.txt", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_text(dir.write(c.name, c.bytes)), c.text) << c.name;
    }
}

// A run of NULs counts as one gap. A single gap separates in any text and
// trailing NULs are dropped; past that, a text whose gaps and other control
// codes (not whitespace, backspace or escape) are more than one character in
// 20, a run counted as one, is binary, and so is a file mostly of NULs and
// control codes or of nothing but NULs.
TEST(PlainText, MostlyNulOrControlCodesIsABinaryFile) {
    TempDir dir;
    const std::string nul(1, '\0');
    const auto le = [](std::u16string_view text) {
        std::string bytes;
        for (char16_t unit : text) bytes += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;  // nothing: binary
    };
    const Case cases[] = {
        {"nuls.txt", std::string(4096, '\0'), std::nullopt},
        {"hole.txt", "inizio" + std::string(4096, '\0') + "fine", std::nullopt},
        {"run-in-eight.txt", "abc" + nul + nul + "def", "abc\ndef"},
        {"le-bom-nuls.txt", std::string("\xFF\xFE" "a\0\0\0b\0\0\0c\0", 12), std::nullopt},
        // 4,096 NULs beside 4,101 other characters, then beside 4,091.
        {"half-nuls.txt", std::string(4000, 'a') + std::string(4096, '\0') + std::string(101, 'b'),
         std::string(4000, 'a') + "\n" + std::string(101, 'b')},
        {"mostly-nuls.txt", std::string(3990, 'a') + std::string(4096, '\0') + std::string(101, 'b'), std::nullopt},
        // 2 of 40 characters, gap or control: the limit, still text; then 2
        // gaps, one of two NULs, in 39 characters.
        {"two-in-40.txt", std::string(19, 'a') + nul + std::string(18, 'b') + nul + "c",
         std::string(19, 'a') + "\n" + std::string(18, 'b') + "\nc"},
        {"nul-and-soh-in-40.txt", std::string(19, 'a') + nul + std::string(18, 'b') + "\x01" "c",
         std::string(19, 'a') + "\n" + std::string(18, 'b') + "\x01" "c"},
        {"three-in-40.txt", std::string(18, 'a') + nul + std::string(18, 'b') + nul + nul + "c", std::nullopt},
        {"nul-and-c1-in-40.txt", std::string(18, 'a') + nul + std::string(18, 'b') + "\x90\x81" "c",
         std::nullopt},
        // UTF-16 without a mark by the same share, private-use characters
        // counted with the control codes: 2 in 40, then 3 in 40, then 2 in 39.
        {"le-two-in-40.txt", le(std::u16string(19, u'a') + u'\x01' + std::u16string(18, u'b') + u"\x02" u"c"),
         std::string(19, 'a') + "\x01" + std::string(18, 'b') + "\x02" "c"},
        {"le-three-in-40.txt",
         le(std::u16string(18, u'a') + u'\x01' + std::u16string(18, u'b') + u"\uF0AE\x02" u"c"), std::nullopt},
        {"le-private-two-in-39.txt", le(std::u16string(19, u'a') + u'\uE000' + std::u16string(17, u'b') + u"\uE001" u"c"),
         std::nullopt},
        // Without any NUL a text is read whatever controls it holds.
        {"soh.txt", "8=FIX.4.2\x01" "35=D\x01" "49=A\x01", "8=FIX.4.2\x01" "35=D\x01" "49=A\x01"},
    };
    for (const Case& c : cases) {
        auto read = extract_text(dir.write(c.name, c.bytes), kMany, 2, "/nonexistent");
        if (c.text) {
            EXPECT_EQ(read ? read->text : "<" + display_extract_error(read.error()) + ">", *c.text) << c.name;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.name << ": " << read->text;
        EXPECT_EQ(read.error().kind, ExtractError::Kind::Damaged) << c.name;
        EXPECT_EQ(display_extract_error(read.error()), "file danneggiato: il file di testo contiene dati binari")
            << c.name;
    }
}

// UTF-16 and UTF-32 without a mark, cut inside their last unit and not
// padded: the cut unit is U+FFFD, as after a mark, and no byte past the end
// is read (each case is a buffer of exactly its bytes).
TEST(PlainText, WideTextCutInsideItsLastUnit) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string("F\0a\0t\0t\0u\0r\0a\0 \0" "1\0" "2", 19), "Fattura 1\xEF\xBF\xBD"},
        {std::string("\0F\0a\0t\0t\0u\0r\0a\0 \0" "1\x20", 19), "Fattura 1\xEF\xBF\xBD"},
        {std::string("a\0\0\0b\0\0\0c", 9), "ab\xEF\xBF\xBD"},
        {std::string("\0\0\0\xB6\0\xF7", 6), "\xC2\xB6\xEF\xBF\xBD"},
    };
    for (const auto& [bytes, text] : cases) {
        const std::vector<char> exact(bytes.begin(), bytes.end());
        EXPECT_EQ(internal::decode_text_bytes(std::string_view(exact.data(), exact.size())), text) << text;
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

    // One invalid byte in a text with no other byte above ASCII: nothing speaks
    // for UTF-8, and the whole read is windows-1252.
    bytes[10] = '\x80';
    auto latin = extract_text(dir.write("latin.txt", bytes), kMany, 2, "/nonexistent");
    ASSERT_TRUE(latin.has_value());
    EXPECT_EQ(latin->text.substr(0, 14), "aaaaaaaaaa\xE2\x82\xAC" "a");
    EXPECT_EQ(latin->text.substr(latin->text.size() - 3), "a\xC3\x83");  // "Ã" from the cut C3

    // A UTF-8 text of accented words after a stray byte, its 262,144th byte
    // inside an "é": UTF-8, the stray byte windows-1252, the cut "é" left out.
    std::string words = "\xE8 ";
    while (words.size() < 300 * 1024) words += "Perch\xC3\xA9 ";
    auto stray = extract_text(dir.write("stray.txt", words), kMany, 2, "/nonexistent");
    ASSERT_TRUE(stray.has_value());
    std::string expected = "\xC3\xA8 ";
    for (int i = 0; i < 32767; ++i) expected += "Perch\xC3\xA9 ";
    expected += "Perch";
    EXPECT_EQ(stray->text, expected);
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
}  // namespace brivo::extract
