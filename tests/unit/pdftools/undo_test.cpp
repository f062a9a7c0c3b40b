// Undoing a created PDF: only while it is exactly what was written, and only the
// file that was checked.
#include "pdftools/created_pdfs.h"

#include "common/fileops.h"
#include "common/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::pdftools {
namespace {

// The initialisers run in declaration order: file needs dir, and entry needs file, so the members
// must keep this order. The entry's size, 13, is the byte count of "%PDF-1.7 made". The registry
// outlives a single test, so it is emptied on both sides.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override { clear_created_pdfs_for_tests(); }
    void TearDown() override { clear_created_pdfs_for_tests(); }
    testing::TempDir dir;
    std::filesystem::path file = dir.write("a.pdf", "%PDF-1.7 made");
    CreatedPdf entry{file.string(), sha256_hex("%PDF-1.7 made"), 13};
    std::vector<std::filesystem::path> trashed;
    // Notes each path it is given and really removes the file, so the tests can tell a trashed
    // file from a deleted one by the list alone.
    TrashFile trash = [this](const std::filesystem::path& p) -> IoResult<void> {
        trashed.push_back(p);
        std::filesystem::remove(p);
        return {};
    };
};

TEST_F(UndoTest, TheRegistryFindsTheNewestEntryByComponents) {
    register_created_pdf({"/x/a.pdf", "old", 1});
    register_created_pdf({"/x/a.pdf", "new", 2});
    EXPECT_EQ(find_created_pdf("/x//a.pdf/")->sha256, "new");
    // Forgetting drops both entries of the path: the older one does not come back into view.
    forget_created_pdf("/x/./a.pdf");
    EXPECT_FALSE(find_created_pdf("/x/a.pdf").has_value());
}

TEST_F(UndoTest, AnUnchangedFileGoesToTheTrashOrIsDeletedWhenPortable) {
    EXPECT_TRUE(undo_created_pdf(entry, false, trash).has_value());
    EXPECT_EQ(trashed, std::vector<std::filesystem::path>{file});
    dir.write("a.pdf", "%PDF-1.7 made");
    // With the second argument true the file goes without a call to trash, so the list stays at
    // one path.
    EXPECT_TRUE(undo_created_pdf(entry, true, trash).has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(trashed.size(), 1u);
    EXPECT_EQ(undo_created_pdf(entry, false, trash).error(), "Il PDF non c'è più: è già stato spostato o eliminato.");
}

TEST_F(UndoTest, AChangedFileStays) {
    const char* changed = "Il PDF è stato modificato dopo la creazione: resta dov'è.";
    dir.write("a.pdf", "%PDF-1.7 made!");
    EXPECT_EQ(undo_created_pdf(entry, false, trash).error(), changed);
    dir.write("a.pdf", "%PDF-1.7 MADE");  // same size, other bytes
    EXPECT_EQ(undo_created_pdf(entry, false, trash).error(), changed);
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(UndoTest, AFileRenamedOverAfterTheCheckIsNotRemoved) {
    const auto other = dir.write("other.pdf", "%PDF-1.7 user");
    fileops::Faults faults;
    // The swap happens between the check and the removal, at the Lstat call. The incoming file
    // also has 13 bytes. The hook can run only once: a second rename would throw, since other.pdf
    // is gone by then.
    faults.before_call = [&](const fileops::Call& call) {
        if (call.op == fileops::Op::Lstat) std::filesystem::rename(other, file);
    };
    fileops::ScopedFaults guard(faults);
    EXPECT_EQ(undo_created_pdf(entry, false, trash).error(), "Il PDF è stato modificato dopo la creazione: resta dov'è.");
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(testing::read_all(file), "%PDF-1.7 user");
}

}  // namespace
}  // namespace brivo::pdftools
