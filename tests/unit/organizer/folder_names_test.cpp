/*
 * Checks how the entries of a folder turn into comparison keys, and how the proposals of a batch
 * are numbered so that none meets a key of the folder or of an earlier item. Each test lists a
 * real temporary folder. The batch tests wrap plain names in a PendingBatch and read back only the
 * proposed names.
 */
#include "organizer/folder_names.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;

TEST(FolderNameKeys, KeysEveryEntryOfTheFolder) {
    testing::TempDir dir;
    dir.write("Bolletta.PDF", "x");
    dir.write(".nascosto", "x");
    dir.write("Caffe\u0301.pdf", "x");
    dir.write("bad\xff.pdf", "x");
    dir.write("Sub/inner.pdf", "x");
    const TakenNames keys = folder_name_keys(dir.path());
    // The folder counts as "sub" but inner.pdf is absent: the listing is not recursive.
    EXPECT_EQ(keys, (TakenNames{"bolletta.pdf", ".nascosto", "caff\u00e9.pdf", "bad\uFFFD.pdf", "sub"}));
}

TEST(FolderNameKeys, AFolderThatCannotBeListedHoldsNothing) {
    testing::TempDir dir;
    const fs::path file = dir.write("file.txt", "x");
    EXPECT_TRUE(folder_name_keys(dir / "missing").empty());
    EXPECT_TRUE(folder_name_keys(file).empty());
    EXPECT_TRUE(folder_name_keys(dir.path()).contains("file.txt"));
}

PendingBatch batch_proposing(const std::vector<std::string>& names) {
    PendingBatch batch;
    uint32_t id = 1;
    for (const std::string& name : names) {
        PendingItem item;
        // Ids run from 1 in the order of the names.
        item.id = id++;
        item.proposed_name = name;
        batch.items.push_back(item);
    }
    return batch;
}

std::vector<std::string> proposed_names(const PendingBatch& batch) {
    std::vector<std::string> names;
    for (const PendingItem& item : batch.items) names.push_back(item.proposed_name);
    return names;
}

TEST(UniqueNamesInFolder, NoItemTakesANameOfTheFolderOrOfAnEarlierItem) {
    testing::TempDir dir;
    dir.write("A.pdf", "x");
    using Names = std::vector<std::string>;
    // "A.pdf" on disk holds the key "a.pdf", so even the first proposal is numbered, and each
    // result is taken for the next.
    EXPECT_EQ(proposed_names(unique_names_in_folder(batch_proposing({"a.pdf", "a.pdf", "a.pdf"}), dir.path())),
              (Names{"a_2.pdf", "a_3.pdf", "a_4.pdf"}));
    EXPECT_EQ(proposed_names(unique_names_in_folder(batch_proposing({"x.pdf", "X.PDF", "y.pdf"}), dir.path())),
              (Names{"x.pdf", "X_2.PDF", "y.pdf"}));
    // With no folder to list, only the earlier item collides. The result keeps its decomposed
    // spelling: keys are for comparing, not for output.
    EXPECT_EQ(proposed_names(unique_names_in_folder(batch_proposing({"caff\u00e9.pdf", "Caffe\u0301.pdf"}),
                                                    dir / "missing")),
              (Names{"caff\u00e9.pdf", "Caffe\u0301_2.pdf"}));
}

}  // namespace
}  // namespace brivo::organizer
