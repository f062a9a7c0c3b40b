#include "app/portable.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;

TEST(PortableRoot, MarkerBesideTheExecutable) {
    TempDir temp;
    EXPECT_EQ(portable_root_for(temp / "brivo"), std::nullopt);
    temp.write("Brivo.portable", "");
    EXPECT_EQ(portable_root_for(temp / "brivo"), temp.path());
}

TEST(PortableRoot, AFolderNamedLikeTheMarkerDoesNotCount) {
    TempDir temp;
    fs::create_directory(temp / "Brivo.portable");
    EXPECT_EQ(portable_root_for(temp / "brivo"), std::nullopt);
}

TEST(PortableRoot, ALinkToAFileCounts) {
    TempDir temp;
    const auto target = temp.write("elsewhere/marker", "");
    fs::create_directory(temp / "stick");
    fs::create_symlink(target, temp / "stick" / "Brivo.portable");
    EXPECT_EQ(portable_root_for(temp / "stick" / "brivo"), temp / "stick");
}

TEST(PortableDataFolder, MadeProbedAndLocked) {
    TempDir temp;
    auto prepared = prepare_portable_data_folder(temp.path());
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->data_folder, temp / "data");
    EXPECT_TRUE(fs::is_directory(temp / "data"));
    EXPECT_FALSE(fs::exists(temp / "data" / ".brivo-prova-scrittura"));
    EXPECT_TRUE(fs::exists(temp / "data" / "brivo.lock"));
    EXPECT_FALSE(prepared->already_open);
    EXPECT_EQ(prepared->warning, std::nullopt);

    auto second = prepare_portable_data_folder(temp.path());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->already_open);
}

TEST(PortableDataFolder, UnwritablePlaceGivesTheWriteMessage) {
    TempDir temp;
    temp.write("data", "a file where the folder should be");
    ScopedUiLanguage english(UiLanguage::English);
    auto prepared = prepare_portable_data_folder(temp.path());
    ASSERT_FALSE(prepared);
    const std::string expected_start = "Brivo is in portable mode but can't write to " + (temp / "data").string() + ": ";
    EXPECT_EQ(prepared.error().rfind(expected_start, 0), 0u) << prepared.error();
    EXPECT_NE(prepared.error().find(".\n\nRemove the write protection from the USB drive or copy the Brivo folder "
                                    "somewhere writable."),
              std::string::npos);
}

}  // namespace
}  // namespace brivo::app
