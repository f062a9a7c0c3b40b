// The image drop flow with a scripted user and the pet on fakes: the offer, the
// pages in name order, the done question, and the undo told in the bubble; a
// "no" that writes nothing.
#include "commands/pdf/pdf_drop_flow.h"

#include "pdftools/created_pdfs.h"
#include "shell/granted_paths.h"
#include "unit/commands/ask_user.h"
#include "unit/tidy/tidy_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brivo::commands::testing {
namespace {

namespace fs = std::filesystem;

// A small JPEG the tools accept: 16 x 16 grey, every segment there (the tools
// decode it once to see it whole, then embed it unchanged).
void write_jpeg(const fs::path& path) {
    const unsigned char bytes[] = {
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x1B, 0x12, 0x14, 0x17, 0x14, 0x11, 0x1B, 0x17, 0x16, 0x17, 0x1E,
        0x1C, 0x1B, 0x20, 0x28, 0x42, 0x2B, 0x28, 0x25, 0x25, 0x28, 0x51, 0x3A, 0x3D, 0x30, 0x42, 0x60, 0x55, 0x65,
        0x64, 0x5F, 0x55, 0x5D, 0x5B, 0x6A, 0x78, 0x99, 0x81, 0x6A, 0x71, 0x90, 0x73, 0x5B, 0x5D, 0x85, 0xB5, 0x86,
        0x90, 0x9E, 0xA3, 0xAB, 0xAD, 0xAB, 0x67, 0x80, 0xBC, 0xC9, 0xBA, 0xA6, 0xC7, 0x99, 0xA8, 0xAB, 0xA4, 0xFF,
        0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4,
        0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xFF, 0xD9};
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Puts three real images in a folder and hands over their paths in the reverse of name order, so a
// flow that kept the order given would be caught by the name of the PDF it makes.
class PdfDropFlow : public tidy::testing::TidyFixture {
protected:
    void SetUp() override {
        pdftools::clear_created_pdfs_for_tests();
        fs::create_directories(dir / "Foto");
        for (const char* name : {"foto10.jpg", "foto2.jpg", "Foto1.jpg"}) write_jpeg(dir / "Foto" / name);
        paths = {(dir / "Foto" / "foto10.jpg").string(), (dir / "Foto" / "foto2.jpg").string(),
                 (dir / "Foto" / "Foto1.jpg").string()};
    }
    void TearDown() override { pdftools::clear_created_pdfs_for_tests(); }
    // Collects the text of each bubble message in the order sent, so the tests can look at the
    // first and the last.
    std::vector<std::string> bubble_texts() {
        std::vector<std::string> texts;
        for (const auto& line : sent("kessa://say")) texts.push_back(line["text"]);
        return texts;
    }
    std::vector<std::string> paths;
};

TEST_F(PdfDropFlow, ThreeImagesBecomeOnePdfInNameOrderAndTheUndoIsTold) {
    // The callback needs the user object it is itself passed to, so it reaches it through this
    // pointer, filled in once the constructor has returned. The pointer is read only for the
    // second question, which the flow cannot ask before it starts below.
    AskUser* user_ptr = nullptr;
    AskUser user(clock, [&](std::size_t n) {
        // AskUser reads its answer after this callback returns, so changing it here affects the
        // question being shown: the first gets "combine", the second "undo". The callback runs
        // without AskUser's lock held, which answer_with needs to take.
        if (n == 2 && user_ptr) user_ptr->answer_with("undo");
        return true;
    });
    user_ptr = &user;
    // Must be set before the flow starts, because with no answer the user lets a question run out.
    user.answer_with("combine");
    pdf_drop_flow(pet_handle(), state_handle(false), paths);

    const auto asked = user.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Mi hai dato 3 immagini: ne faccio un PDF, una pagina per immagine?");
    EXPECT_EQ(asked[0].buttons,
              (std::vector<std::pair<std::string, std::string>>{{"combine", "Crea un PDF"}, {"no", "No"}}));
    // The PDF is named after the first image in name order, Foto1, although foto10 was given
    // first; "altre 2" counts the other images.
    EXPECT_EQ(asked[1].text, "Fatto: «Foto1 e altre 2.pdf», 3 pagine, nella cartella Foto.");
    EXPECT_EQ(asked[1].buttons, (std::vector<std::pair<std::string, std::string>>{
                                    {"open", "Apri"}, {"undo", "Annulla"}, {"no", "Va bene"}}));
    const auto texts = bubble_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Preparo il PDF…");
    EXPECT_EQ(texts.back(), "PDF spostato nel Cestino.");
    // Undoing goes through the platform's trash, and exactly one path is moved: the new PDF, not
    // the images it was made from.
    EXPECT_EQ(platform.script().trashed_paths, std::vector<fs::path>{dir / "Foto" / "Foto1 e altre 2.pdf"});
    EXPECT_FALSE(sent("kessa://bubble-hide").empty());
}

TEST_F(PdfDropFlow, NoWritesNothing) {
    AskUser user(clock);
    user.answer_with("no");
    pdf_drop_flow(pet_handle(), state_handle(false), paths);
    EXPECT_EQ(user.asked().size(), 1u);
    // The three entries are the images from SetUp, so neither a PDF nor a leftover working file
    // was written beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Foto"), {}), 3);
    // Not even the "Preparo il PDF…" bubble appears, since that belongs to the work that follows a
    // yes.
    EXPECT_TRUE(bubble_texts().empty());
}

}  // namespace
}  // namespace brivo::commands::testing
