// What the tools accept: kinds by extension, the input check of every command,
// display names and output bases, and the user texts of their errors.
#include "common/text.h"
#include "pdftools/pdf_error.h"
#include "pdftools/pdf_inputs.h"
#include "shell/granted_paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brivo::pdftools {
namespace {

// Matching ignores letter case and looks only at the last component of the path, which need not
// exist. A leading dot starts a hidden name, not an extension, so "/a/.png" is Other, and
// "/a/notes.pdf.zip" goes by its final "zip". A trailing "/" or "/." is dropped first, so
// "/a/b.pdf/" still counts as Pdf. The byte 0xFF is not valid UTF-8 and must simply give Other.
TEST(FileKindTest, TheExtensionAloneDecides) {
    const std::pair<const char*, FileKind> cases[] = {
        {"/a/scan.PNG", FileKind::Image},  {"/a/a.JPEG", FileKind::Image},   {"/a/b.jpg", FileKind::Image},
        {"/a/r.Pdf", FileKind::Pdf},       {"/a/notes.pdf.zip", FileKind::Other}, {"/a/.png", FileKind::Other},
        {"/a/x.", FileKind::Other},        {"/a/..", FileKind::Other},        {"/", FileKind::Other},
        {"", FileKind::Other},             {"/a/b.pdf/", FileKind::Pdf},      {"/a/b.pdf/.", FileKind::Pdf},
        {"/a/noext", FileKind::Other},     {"/a/b.gif", FileKind::Other},     {"/a/b.p\xff", FileKind::Other},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(file_kind_by_extension(path), kind) << path;
}

class CheckInputsTest : public ::testing::Test {
protected:
    // Granted paths outlive a single test, so they are cleared before and after each one; a grant
    // left over would let a later ungranted path through.
    void SetUp() override { shell::clear_granted_paths_for_tests(); }
    void TearDown() override {
        shell::clear_granted_paths_for_tests();
        // The Italian texts expected here are compared without setting the language first, so a
        // test that switches to English must not leave it switched.
        set_ui_language(UiLanguage::Italian);
    }
};

TEST_F(CheckInputsTest, TooManyComesFirstThenLocalityThenGrants) {
    std::vector<std::string> two_hundred;
    // Exactly 200 files, "/g/0.pdf" to "/g/199.pdf", is the largest list that passes.
    for (int i = 0; i < 200; ++i) two_hundred.push_back("/g/" + std::to_string(i) + ".pdf");
    shell::grant_paths(two_hundred);
    EXPECT_TRUE(check_pdf_inputs(two_hundred).has_value());
    auto too_many = two_hundred;
    // This path was never granted, yet the answer is about the number of files, which shows that
    // the count is checked before the grants.
    too_many.push_back("/g/x.pdf");
    EXPECT_EQ(check_pdf_inputs(too_many).error(), "Sono troppi file insieme: al massimo 200.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(check_pdf_inputs(too_many).error(), "That's too many files at once: 200 at most.");
    set_ui_language(UiLanguage::Italian);

    const std::string local = "Solo file di questo computer: trascinali da una sua cartella.";
    // The first path is absolute but ungranted, the second relative. The locality text wins
    // although the ungranted path comes first, so the whole list is checked for locality before
    // grants matter.
    EXPECT_EQ(check_pdf_inputs({"/not/granted.pdf", "docs/a.pdf"}).error(), local);
    // Passing these to grant_paths changes nothing: an empty, relative or "//server" path is
    // refused for locality whatever has been granted.
    shell::grant_paths({"", "docs/a.pdf", "//server/a.pdf"});
    for (const char* bad : {"", "docs/a.pdf", "//server/a.pdf"}) EXPECT_EQ(check_pdf_inputs({bad}).error(), local) << bad;
    // "/g/1.pdf" is still granted from above; a single ungranted path is enough to refuse the
    // whole list.
    EXPECT_EQ(check_pdf_inputs({"/g/1.pdf", "/not/granted.pdf"}).error(),
              "Si usano solo i file trascinati in questa finestra o scelti da qui.");
    // An empty list passes this check, so a command that needs at least one file has to ask for it
    // elsewhere.
    EXPECT_TRUE(check_pdf_inputs({}).has_value());
}

TEST(OpenInputTest, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    testing::TempDir dir;
    const auto fifo = dir / "x.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(open_regular_input(fifo.string()).error().code, EINVAL);  // would hang a plain open
    // A directory with an image extension: only the failure is checked here, not its code.
    std::filesystem::create_directory(dir / "x.jpg");
    EXPECT_FALSE(open_regular_input((dir / "x.jpg").string()).has_value());
    // A character device opens without trouble and never reaches its end, so the kind of file has
    // to be tested, not just whether the open works. It gives the same EINVAL as the FIFO, while a
    // missing file keeps its own ENOENT.
    EXPECT_EQ(open_regular_input("/dev/zero").error().code, EINVAL);
    EXPECT_EQ(open_regular_input((dir / "none.pdf").string()).error().code, ENOENT);
    auto fd = open_regular_input(dir.write("a.pdf", "%PDF").string());
    ASSERT_TRUE(fd.has_value());
    // On success the caller gets a bare descriptor and must see to its closing.
    FileHandle closer(*fd);
}

TEST(NamesTest, DisplayNamesAndOutputBases) {
    EXPECT_EQ(path_display_name("/x/y/report.pdf"), "report.pdf");
    EXPECT_EQ(path_display_name("/"), "/");
    // A byte that is not valid UTF-8 is shown as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(path_display_name("/x/b\xff.pdf"), "b\xEF\xBF\xBD.pdf");
    // Only the last extension is removed, and a name that is nothing but a leading dot and text is
    // kept whole.
    EXPECT_EQ(pdf_output_base_name("/x/report.final.pdf"), "report.final");
    EXPECT_EQ(pdf_output_base_name("/x/.hidden"), ".hidden");
    // The base is limited to 80 characters: 100 letters come back as 80.
    EXPECT_EQ(pdf_output_base_name("/x/" + std::string(100, 'a') + ".pdf"), std::string(80, 'a'));
    // A base of spaces alone would give a blank name, so a default word in the current interface
    // language replaces it.
    EXPECT_EQ(pdf_output_base_name("/x/   .pdf"), "documento");
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(pdf_output_base_name("/x/   .pdf"), "document");
    }
}

TEST(PdfErrorTest, UserTextsInBothLanguagesAndTheLogForm) {
    struct Case {
        PdfError error;
        const char* it;
        const char* en;
    };
    // The detail given to pdfium, "x", does not reach the user's text. The reason inside a write
    // error made with IoError::other is passed on as it stands, so it remains Italian within the
    // English sentence.
    const Case cases[] = {
        {PdfError::protected_file("b.pdf"), "b.pdf: è protetto da password.", "b.pdf: it's password-protected."},
        {PdfError::attachments_encrypted("b.pdf"),
         "b.pdf: i suoi allegati sono cifrati, quindi le sue pagine non si possono copiare.",
         "b.pdf: its attachments are encrypted, so its pages can't be copied."},
        {PdfError::corrupt("b.pdf"), "b.pdf: non è un PDF leggibile.", "b.pdf: it's not a readable PDF."},
        {PdfError::missing("b.pdf"), "b.pdf: file non trovato.", "b.pdf: file not found."},
        {PdfError::pdfium("x"), "Errore del motore PDF: riprova, e se si ripete riavvia Brivo.",
         "PDF engine error: try again, and if it happens again restart Brivo."},
        {PdfError::write(IoError::other("troppi file con lo stesso nome")),
         "Impossibile scrivere il nuovo PDF: troppi file con lo stesso nome",
         "Couldn't write the new PDF: troppi file con lo stesso nome"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_error_text(c.error), c.it);
        // The scope ends with each turn of the loop and gives Italian back, which the first
        // comparison of the next turn relies on.
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(pdf_error_text(c.error), c.en);
    }
    // The log form names the kind and puts the file name in quotes, with inner quotes escaped by a
    // backslash.
    EXPECT_EQ(pdf_error_log_form(PdfError::corrupt("a \"b\".pdf")), "Corrupt(\"a \\\"b\\\".pdf\")");
    EXPECT_EQ(pdf_error_log_form(PdfError::attachments_encrypted("a.pdf")), "AttachmentsEncrypted(\"a.pdf\")");
}

}  // namespace
}  // namespace brivo::pdftools
