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
    brivo::testing::TempDir temp;
    EXPECT_EQ(resources_folder_for(temp.path()), std::nullopt);
    fs::create_directory(temp / "resources");
    EXPECT_EQ(resources_folder_for(temp.path()), temp / "resources");
}

}  // namespace
}  // namespace brivo::app
