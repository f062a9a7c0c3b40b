/*
 * Covers the two steps of a portable start: finding the root by the "Brivo.portable" marker beside
 * the executable, then preparing the "data" folder under that root. The preparation creates the
 * folder, proves with a probe file that it can be written, and takes the instance lock. A write
 * failure is an error with a message for the user, while a copy already running or a lock that
 * cannot be taken still gives a usable result.
 */
#include "app/portable.h"

#include "common/fileops.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;

// The marker is looked for in the folder of the given path, and an empty one is enough. The
// executable itself need not exist.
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

// Links are followed: one that leads to a file is a marker, and the root is the folder holding the
// link, not that of its target.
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
    // The probe must be gone again, or each portable start would leave a stray file on the drive.
    EXPECT_FALSE(fs::exists(temp / "data" / ".brivo-prova-scrittura"));
    EXPECT_TRUE(fs::exists(temp / "data" / "brivo.lock"));
    EXPECT_FALSE(prepared->already_open);
    EXPECT_EQ(prepared->warning, std::nullopt);

    // The first call's lock is still held, so the second succeeds with already_open set instead of
    // returning an error.
    auto second = prepare_portable_data_folder(temp.path());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->already_open);
}

// Every way the data folder can refuse writing ends with the write message naming
// the folder and the reason; nothing is locked then.
struct UnwritableCase {
    const char* name;
    bool data_is_a_file;
    fileops::Faults faults;
    const char* reason;
};

class UnwritablePortableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritablePortableTest, GivesTheWriteMessage) {
    const auto& c = GetParam();
    TempDir temp;
    if (c.data_is_a_file) temp.write("data", "a file where the folder should be");
    ScopedUiLanguage english(UiLanguage::English);
    // Declared before the block so that it outlives the faults, which apply only to the call.
    std::expected<PortableData, std::string> prepared;
    {
        fileops::ScopedFaults faults(c.faults);
        prepared = prepare_portable_data_folder(temp.path());
    }
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "Brivo is in portable mode but can't write to " + (temp / "data").string() + ": " +
                                    c.reason +
                                    ".\n\nRemove the write protection from the USB drive or copy the Brivo folder "
                                    "somewhere writable.");
    EXPECT_FALSE(fs::exists(temp / "data" / "brivo.lock"));
}

// The cases stop at different steps: the folder cannot be made because a file has its name, the
// probe cannot be created, or it is created but a write budget of 0 lets no byte through.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritablePortableTest,
    ::testing::Values(UnwritableCase{"DataIsAFile", true, {}, "Not a directory (os error 20)"},
                      UnwritableCase{"ProbeNotCreatable", false, {.fail_open_create = true},
                                     "Input/output error (os error 5)"},
                      UnwritableCase{"ProbeNotWritten", false, {.write_budget = 0}, "Input/output error (os error 5)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock that fails for another reason than a running copy lets the run go on
// with a warning for the log.
TEST(PortableDataFolder, ALockThatCannotBeTakenBecomesAWarning) {
    TempDir temp;
    // A directory with the lock file's name cannot be opened for writing, which gives error 21
    // although no other copy runs.
    fs::create_directories(temp / "data" / "brivo.lock");
    auto prepared = prepare_portable_data_folder(temp.path());
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_FALSE(prepared->already_open);
    EXPECT_EQ(prepared->warning,
              "istanza unica non garantita (" + (temp / "data").string() + "): Is a directory (os error 21)");
}

}  // namespace
}  // namespace brivo::app
