// The work after the main loop: a confirmation's copy stopped and waited for
// first, the pet's vitals saved, the model server stopped, a portable run's host
// caches removed, "Brivo chiusa" last, also when set-up never built the
// application state.
#include "app/quit_path.h"

#include "desktop/fake/fake_platform.h"
#include "pet_state/fake/fake_clock.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "tidy/disk_work_quit.h"
#include "unit/app/app_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;

// Gives each test a pet with known vitals, a fake platform that records calls, and a log capture
// already running when the test begins.
class QuitPath : public ::testing::Test {
protected:
    QuitPath() {
        // The saved file carries a time, so a fake clock is needed to compare its whole text.
        pet.clock = std::make_shared<pet::FakeClock>();
        pet.state->with([this](pet::PetFields& f) {
            // Points the save into the temporary folder; its presence there tells the tests
            // whether the vitals have been written.
            f.state_path = temp / "state.json";
            f.mood = 42;
            f.energy = 17.5;
            f.dnd = true;
        });
    }

    // Leaves the store unset, so these runs have no archive to fold at the end.
    std::shared_ptr<core::AppState> make_state(std::optional<fs::path> portable_root) {
        core::AppStateSetup setup;
        setup.paths.data_dir = temp / "data";
        setup.paths.portable_root_dir = std::move(portable_root);
        return std::make_shared<core::AppState>(std::move(setup));
    }

    // Quitting is remembered for the whole process and refuses new disk work. Without this reset a
    // later test in the same process could not begin its own.
    ~QuitPath() override { tidy::reset_disk_work_quit_for_tests(); }

    TempDir temp;
    pet::PetApp pet;
    desktop::FakePlatform platform;
    testing::LogLines logs;
};

TEST_F(QuitPath, APortableRunSavesTheVitalsStopsTheServerAndCleansTheHostCaches) {
    auto state = make_state(temp / "stick");
    end_of_run_with(&pet, state.get(), platform);

    // The vitals are written as decimals, so a mood of 42 becomes 42.0, and saved_at is the fake
    // clock's time.
    EXPECT_EQ(read_all(temp / "state.json"),
              "{\n  \"vitals\": {\n    \"mood\": 42.0,\n    \"energy\": 17.5\n  },\n  \"dnd\": true,\n  \"saved_at\": "
              "1767225600\n}");
    EXPECT_TRUE(state->llm.quitting.cancelled());
    // The clean-up is given the "data" folder under the portable root, not the data_dir of the
    // set-up, which is a different path here.
    EXPECT_EQ(platform.script().cache_cleanups, std::vector<fs::path>{temp / "stick" / "data"});
    ASSERT_FALSE(logs.all().empty());
    EXPECT_EQ(logs.all().back(), "INFO brivo_lib Brivo chiusa");
}

TEST_F(QuitPath, ANormalRunLeavesTheHostCachesAlone) {
    auto state = make_state(std::nullopt);
    end_of_run_with(&pet, state.get(), platform);
    EXPECT_TRUE(state->llm.quitting.cancelled());
    EXPECT_TRUE(platform.script().cache_cleanups.empty());
    EXPECT_TRUE(fs::exists(temp / "state.json"));
    // No archive: no checkpoint and no warning about one.
    EXPECT_EQ(logs.all(), std::vector<std::string>{"INFO brivo_lib Brivo chiusa"});
}

TEST_F(QuitPath, TheArchivesWriteAheadLogIsFoldedIntoTheDatabase) {
    auto connection = store::open_store(temp / "brivo.db");
    ASSERT_TRUE(connection.has_value());
    // With the connection still open, these changes stay in the write-ahead log.
    ASSERT_EQ(sqlite3_exec(connection->handle(), "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Without this check the final size of 0 could also come from a log that never held anything.
    ASSERT_GT(fs::file_size(temp / "brivo.db-wal"), 0u);
    core::AppStateSetup setup;
    setup.paths.data_dir = temp.path();
    setup.store = std::make_shared<store::Store>(std::move(*connection), std::nullopt);
    auto state = std::make_shared<core::AppState>(std::move(setup));

    end_of_run_with(&pet, state.get(), platform);

    // The state still holds the connection, so the log file exists and can be measured; closing
    // the last connection would normally delete it.
    EXPECT_EQ(fs::file_size(temp / "brivo.db-wal"), 0u);
    EXPECT_TRUE(logs.about("checkpoint").empty());
    EXPECT_EQ(logs.all().back(), "INFO brivo_lib Brivo chiusa");
}

// Both pointers may be null. Without a state there is no server to stop and no cache to clean, and
// without a pet nothing is saved, but the closing line is logged each time: two calls, two lines.
TEST_F(QuitPath, WithoutAnApplicationStateOnlyTheVitalsAreSaved) {
    end_of_run_with(&pet, nullptr, platform);
    EXPECT_TRUE(fs::exists(temp / "state.json"));
    EXPECT_TRUE(platform.script().cache_cleanups.empty());
    EXPECT_EQ(logs.all(), std::vector<std::string>{"INFO brivo_lib Brivo chiusa"});

    end_of_run_with(nullptr, nullptr, platform);  // nor a pet: only the last line
    EXPECT_EQ(logs.all().size(), 2u);
}

TEST_F(QuitPath, AConfirmationAtItsCopyIsStoppedAndWaitedForBeforeAnythingElse) {
    // Stands for a confirmation in the middle of its copy; the work counts as running until this
    // object is destroyed.
    auto work = tidy::DiskWork::begin(tidy::DiskWork::Kind::Confirm);
    ASSERT_TRUE(work.has_value());
    // Runs on another thread because the call blocks until the work ends, and this thread is the
    // one that ends it.
    auto ending = std::async(std::launch::async, [&] { end_of_run_with(&pet, nullptr, platform); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!work->stop_asked() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(work->stop_asked());
    // Being asked to stop is not the same as having stopped: the quit must still be waiting, with
    // the vitals not yet saved.
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(temp / "state.json"));
    // Ending the work is what lets the quit go on to the save.
    work.reset();
    ending.get();
    EXPECT_TRUE(fs::exists(temp / "state.json"));
    EXPECT_FALSE(tidy::DiskWork::begin(tidy::DiskWork::Kind::Confirm).has_value()) << "no confirmation starts once quitting";
    EXPECT_EQ(logs.all().front(), "INFO brivo_lib::commands chiusura: fermo il riordino in corso");
}

}  // namespace
}  // namespace brivo::app
