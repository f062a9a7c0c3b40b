/*
 * Moves real files and folders to the Trash through the Linux platform, then looks at what lies
 * under XDG_DATA_HOME. Moved content must be found under Trash/files and its description under
 * Trash/info. The last test covers the error given when there is nothing to move.
 */
#include "desktop/linux/linux_platform.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;

// main.cpp made HOME and XDG_DATA_HOME a folder of this test run.
fs::path home() {
    return std::getenv("HOME");
}

TEST(TrashTest, AFileGoesToTheTrashWithItsInfoFile) {
    const fs::path file = home() / "fattura.pdf";
    std::ofstream(file) << "%PDF";
    ASSERT_TRUE(linux_platform().move_to_trash(file));
    EXPECT_FALSE(fs::exists(file));
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_EQ(brivo::testing::read_all(trash / "files" / "fattura.pdf"), "%PDF");
    const std::string info = brivo::testing::read_all(trash / "info" / "fattura.pdf.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    // The info file must keep the full original path, needed to restore the file. It is compared
    // as it stands, so the home path must have no characters that the Trash format
    // percent-encodes.
    EXPECT_NE(info.find("Path=" + file.string() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

TEST(TrashTest, AFolderGoesWhole) {
    const fs::path folder = home() / "Cartella";
    fs::create_directories(folder / "dentro");
    std::ofstream(folder / "dentro" / "a.txt") << "a";
    ASSERT_TRUE(linux_platform().move_to_trash(folder));
    EXPECT_FALSE(fs::exists(folder));
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "Cartella" / "dentro" / "a.txt"));
}

TEST(TrashTest, AMissingFileGivesTheNotFoundKindWithTheSystemsText) {
    auto trashed = linux_platform().move_to_trash(home() / "nothing-here.txt");
    ASSERT_FALSE(trashed);
    // The system's errno value is passed on, so a caller can tell a missing file from other
    // failures.
    EXPECT_EQ(trashed.error().code, ENOENT);
    EXPECT_FALSE(trashed.error().detail.empty());
}

}  // namespace
}  // namespace brivo::desktop
