#include "app/program_paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;

TEST(UserDataFolder, XdgDataHomeThenHome) {
    EXPECT_EQ(user_data_folder("/x/share", "/home/u"), fs::path("/x/share/brivo"));
    EXPECT_EQ(user_data_folder(std::nullopt, "/home/u"), fs::path("/home/u/.local/share/brivo"));
    EXPECT_EQ(user_data_folder("relative/share", "/home/u"), fs::path("/home/u/.local/share/brivo"));
    EXPECT_EQ(user_data_folder("", "/home/u"), fs::path("/home/u/.local/share/brivo"));
    EXPECT_EQ(user_data_folder(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ProgramPaths, ExecutableAndResources) {
    auto executable = current_executable();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(fs::is_regular_file(*executable));
}

// An installed prefix P: P/bin/brivo with its resources in P/lib/brivo.
TEST(ProgramPaths, ResourcesBesideTheExecutableThenInTheInstalledLayout) {
    brivo::testing::TempDir prefix;
    const fs::path bin = prefix / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(installed_library_folder(bin), prefix / "lib" / "brivo");

    // Installed for one user, P/share/brivo is the data folder: never the resources.
    fs::create_directories(prefix / "share" / "brivo" / "skin");
    EXPECT_EQ(resources_folder_for(bin), std::nullopt);
    prefix.write("lib/brivo", "a file, not a folder");
    EXPECT_EQ(resources_folder_for(bin), std::nullopt);
    fs::remove(prefix / "lib" / "brivo");
    fs::create_directories(prefix / "lib" / "brivo");
    EXPECT_EQ(resources_folder_for(bin), prefix / "lib" / "brivo");
    // A build tree or a portable copy keeps its resources beside the program: they win.
    fs::create_directory(bin / "resources");
    EXPECT_EQ(resources_folder_for(bin), bin / "resources");
}

}  // namespace
}  // namespace brivo::app
