/*
 * Runs on_app_setup in a temporary folder with a fake platform and a fake clock, then checks what
 * normal, portable and demo runs leave behind. The StartupContext given to inputs() picks the kind
 * of run: portable_root and demo_data_folder can be set alone or together, and with neither the
 * run is normal. The outcome is read from the returned state, which is also published through
 * core::app_state(), from the files on disk, and from the inputs kept for the after-setup task.
 * One test leaves on_app_setup out and drives the gate for stopped work by hand.
 */
#include "app/setup.h"

#include "app/after_setup_inputs.h"
#include "app/stopped_work.h"
#include "autostart/login_item.h"
#include "common/demo_inbox.h"
#include "common/log.h"
#include "desktop/fake/fake_platform.h"
#include "organizer/folder_language.h"
#include "pet_state/fake/fake_clock.h"
#include "settings/config_file.h"
#include "tidy/recovery_gate.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;

class SetupTest : public ::testing::Test {
protected:
    // Undoes what set-up leaves in the process: the log, the published state, inputs not yet
    // taken, the demo folder and both languages. This body runs before the members are destroyed,
    // so the log is shut down while its temporary folder still exists.
    ~SetupTest() override {
        shutdown_log();
        core::clear_app_state_for_tests();
        (void)take_after_setup_inputs();
        clear_demo_inbox_for_tests();
        set_ui_language(UiLanguage::Italian);
        organizer::set_folder_language(UiLanguage::Italian);
    }

    // Builds the inputs of a start whose folders all lie under temp. The platform pointer is
    // borrowed from the fixture, so the inputs must not outlive the test.
    SetupInputs inputs(StartupContext context) const {
        SetupInputs in;
        in.context = std::move(context);
        in.user_data_folder = temp / "share" / "brivo";
        in.executable = temp / "build" / "brivo";
        in.platform = &platform;
        in.pet = pet_app;
        in.shell = desktop::ShellHandle{[]() -> std::expected<double, std::string> { return 1.0; }};
        // Differs from the Italian the fixture restores, so an English result shows that the
        // system language was really used.
        in.system_language = UiLanguage::English;
        in.version = "0.1.0";
        // With the task not started, the handed-over inputs stay where they are until the test
        // takes them.
        in.start_after_setup_task = false;
        in.native_menus = false;
        return in;
    }

    TempDir temp;
    desktop::FakePlatform platform;
    // Built in place so that the fake clock is set before set-up sees the pet.
    std::shared_ptr<pet::PetApp> pet_app = [] {
        auto app = std::make_shared<pet::PetApp>();
        app->clock = std::make_shared<pet::FakeClock>();
        return app;
    }();
};

TEST_F(SetupTest, NormalRunFillsTheFoldersTheLogAndTheState) {
    temp.write("share/brivo/state.json", R"({"vitals": {"mood": 30.0, "energy": 40.0}, "dnd": true})");
    StartupContext context;
    // Recorded before there is a log; set-up has to write it to the log file once that is open.
    context.records.push_back({StartupRecord::Level::Warn, "istanza unica non garantita (x): y"});
    auto state = on_app_setup(inputs(context));
    ASSERT_TRUE(state) << state.error();
    const fs::path data = temp / "share" / "brivo";
    for (const char* folder : {"models", "logs"}) EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
    EXPECT_TRUE(fs::exists(data / "config.json"));
    EXPECT_TRUE(fs::exists(data / "brivo.db"));

    const std::string log = read_all(data / "logs" / "brivo.log");
    EXPECT_NE(log.find("[INFO][brivo_lib] Brivo 0.1.0 avviata in modalità normale, dati in " + data.string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[WARN][brivo_lib] istanza unica non garantita (x): y\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO][brivo_lib] memoria: 16 GB totali, 8 GB libera, GPU None\n"), std::string::npos);
    EXPECT_NE(log.find("lingua: interfaccia en, cartelle en"), std::string::npos);

    const auto& s = **state;
    // The pointers are compared, so the published state must be the very object returned and not a
    // copy.
    EXPECT_EQ(core::app_state(), *state);
    EXPECT_EQ(s.paths.data_dir, data);
    EXPECT_EQ(s.paths.config_path, data / "config.json");
    EXPECT_EQ(s.paths.models_dir, data / "models");
    EXPECT_EQ(s.paths.resources_dir, temp / "build");  // no resources folder beside the executable
    EXPECT_EQ(s.paths.pdf_engine_dir, temp / "build");
    EXPECT_EQ(s.paths.portable_root_dir, std::nullopt);
    EXPECT_NE(s.store, nullptr);
    EXPECT_EQ(s.machine_id, "mac-0123456789abcdef\\tester");
    // 16 shifted left by 30 is 17,179,869,184 bytes, which the log line above shows as 16 GB.
    EXPECT_EQ(s.hardware.total_ram, 16ull << 30);
    EXPECT_EQ(s.llm.executable, temp / "build" / "llama-server");
    EXPECT_EQ(s.llm.pid_file, data / "llama-server.pid");
    EXPECT_EQ(s.llm.log_file, data / "logs" / "llama-server.log");
    EXPECT_EQ(s.llm.settings.gpu, settings::GpuMode::Auto);

    pet_app->state->with([&](pet::PetFields& pet) {
        // The mood, energy and dnd values come from the state.json written at the top, so the
        // saved pet was loaded during set-up.
        EXPECT_EQ(pet.state_path, data / "state.json");
        EXPECT_EQ(pet.mood, 30.0);
        EXPECT_EQ(pet.energy, 40.0);
        EXPECT_TRUE(pet.dnd);
    });

    const auto script = platform.script();
    EXPECT_TRUE(script.setup_done);
    // Exactly one check, on the same pid file that the server settings name.
    EXPECT_EQ(script.orphan_checks, std::vector<fs::path>{data / "llama-server.pid"});
    // Undamaged settings and nothing else to report: the flag is false and both optional values
    // are empty.
    EXPECT_EQ(take_after_setup_inputs(), (AfterSetupInputs{false, std::nullopt, std::nullopt}));
}

TEST_F(SetupTest, PortableRunKeepsEverythingInItsDataFolderAndSparesTheGpu) {
    const fs::path root = temp / "stick";
    temp.write("stick/data/config.json", R"({"llm": {"gpu": "auto", "mmap": true}})");
    // 4096 bytes of x have no SQLite header, so the archive counts as damaged and must be moved
    // aside for a new one.
    temp.write("stick/data/brivo.db", std::string(4096, 'x'));
    StartupContext context;
    context.portable_root = root;
    auto state = on_app_setup(inputs(context));
    ASSERT_TRUE(state) << state.error();
    const auto& s = **state;
    EXPECT_EQ(s.paths.data_dir, root / "data");
    EXPECT_EQ(s.paths.portable_root_dir, root);
    EXPECT_EQ(s.store->stick_root(), root);
    EXPECT_EQ(s.llm.settings.gpu, settings::GpuMode::Off);
    EXPECT_FALSE(s.llm.settings.mmap);
    EXPECT_EQ(s.login_item, nullptr);
    // The GPU is off only in memory. The file on the stick still says auto, so the portable
    // override was not saved.
    EXPECT_EQ(settings::config_from_str(read_all(root / "data" / "config.json"))->llm.gpu, settings::GpuMode::Auto);
    // Nothing may be created in the user's own data folder, though inputs() names one.
    EXPECT_FALSE(fs::exists(temp / "share"));
    auto handed = take_after_setup_inputs();
    ASSERT_TRUE(handed);
    EXPECT_NE(handed->archive_notice, std::nullopt);  // the damaged archive was set aside
    EXPECT_TRUE(fs::exists(root / "data" / "brivo.db.rovinato-1"));
}

// A number from the archive at `path`.
int count_rows(const fs::path& path, const char* sql) {
    // The count starts at -1, so a missing file or table or a failed query cannot pass for an
    // empty result of 0. Opening read-only also keeps SQLite from creating a missing file.
    sqlite3* db = nullptr;
    int count = -1;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
    }
    // The statement has to go first, because sqlite3_close refuses to close a connection that
    // still has one. Finalizing a null statement does nothing, so a failed prepare needs no case
    // of its own.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

TEST_F(SetupTest, DemoRunUsesItsDataFolderAndSharesTheModels) {
    const fs::path demo_data = temp / "Brivo-demo" / "data";
    fs::create_directories(demo_data);
    // The engine beside the executable, where set-up looks for it first.
    const char* binary = std::getenv("BRIVO_BINARY_DIR");
    // Stops here when the variable is not set, since a path cannot be built from a null pointer.
    ASSERT_NE(binary, nullptr);
    fs::create_directories(temp / "build");
    fs::copy_file(fs::path(binary) / "resources" / "libbrivo-pdf.so", temp / "build" / "libbrivo-pdf.so");
    // The engine's reader process goes with it: the library is loaded there.
    fs::copy_file(fs::path(binary) / "resources" / "brivo-pdf-worker", temp / "build" / "brivo-pdf-worker");
    StartupContext context;
    context.demo_data_folder = demo_data;
    context.demo_language = UiLanguage::Italian;
    auto state = on_app_setup(inputs(context));
    ASSERT_TRUE(state) << state.error();
    const auto& s = **state;
    EXPECT_EQ(s.paths.data_dir, demo_data);
    EXPECT_EQ(s.paths.models_dir, temp / "share" / "brivo" / "models");
    // The demo points at the shared models folder but does not create it.
    EXPECT_FALSE(fs::exists(temp / "share" / "brivo" / "models"));
    // The pid file lies beside the demo's data folder, not inside it as in a normal run.
    EXPECT_EQ(s.llm.pid_file, temp / "Brivo-demo" / "llama-server.pid");
    EXPECT_TRUE(fs::exists(demo_data / "logs" / "brivo.log"));
    EXPECT_TRUE(fs::exists(demo_data / "brivo.db"));
    EXPECT_TRUE(fs::is_directory(demo_data / "Documenti" / "Download"));
    pet_app->state->with([&](pet::PetFields& pet) { EXPECT_EQ(pet.state_path, demo_data / "state.json"); });
    // The demo's own language wins over the English system language from inputs().
    EXPECT_EQ(ui_language(), UiLanguage::Italian);
    const std::string log = read_all(demo_data / "logs" / "brivo.log");
    EXPECT_NE(log.find("avviata in modalità demo, dati in " + demo_data.string()), std::string::npos);
    // The samples, in the demo's language, and the folder recorded for the rest of the program.
    const fs::path documents = demo_data / "Documenti";
    EXPECT_NE(log.find("[INFO][brivo_lib] demo: 7 documenti finti in " + documents.string() + "\n"), std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_regular_file(documents / "Da riordinare" / "fattura_0187.pdf"));
    // The same folder must be readable process-wide, without going through the returned state.
    EXPECT_EQ(demo_inbox(), documents);
    EXPECT_EQ(count_rows(demo_data / "brivo.db", "SELECT count(*) FROM reminders WHERE origin = 'manual'"), 4);
    EXPECT_EQ(count_rows(demo_data / "brivo.db", "SELECT count(*) FROM notes"), 3);
}

// A demo started from a portable copy is still a portable run: its folders stay in
// the copy and its server spares the host's GPU.
TEST_F(SetupTest, DemoFromAPortableCopyStaysInTheCopy) {
    const fs::path root = temp / "stick";
    // The demo's data folder is nested in the copy's data folder, which gives two different levels
    // to check: models come from the outer one, state and log from the inner one.
    const fs::path demo_data = root / "data" / "demo" / "data";
    fs::create_directories(demo_data);
    StartupContext context;
    context.portable_root = root;
    context.demo_data_folder = demo_data;
    auto state = on_app_setup(inputs(context));
    ASSERT_TRUE(state) << state.error();
    const auto& s = **state;
    EXPECT_EQ(s.paths.data_dir, demo_data);
    EXPECT_EQ(s.paths.models_dir, root / "data" / "models");
    EXPECT_EQ(s.paths.portable_root_dir, root);
    EXPECT_EQ(s.llm.pid_file, root / "data" / "demo" / "llama-server.pid");
    EXPECT_EQ(s.llm.settings.gpu, settings::GpuMode::Off);
    EXPECT_FALSE(s.llm.settings.mmap);
    EXPECT_EQ(s.login_item, nullptr);
    EXPECT_EQ(s.store->stick_root(), root);
    EXPECT_NE(read_all(demo_data / "logs" / "brivo.log").find("avviata in modalità demo, dati in " + demo_data.string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(temp / "share"));
}

TEST_F(SetupTest, DamagedSettingsAreHandedToTheAfterSetupTask) {
    temp.write("share/brivo/config.json", "{ not json");
    // Unreadable settings do not make set-up fail; the run goes on and the damage is only passed
    // along as a flag.
    ASSERT_TRUE(on_app_setup(inputs({})));
    auto handed = take_after_setup_inputs();
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->settings_damaged);
    EXPECT_EQ(read_all(temp / "share" / "brivo" / "config.json"), "{ not json");
}

TEST_F(SetupTest, NormalRunInstallsTheShippedSkinAndBuildsTheLoginItem) {
    // The resources lie beside the executable that inputs() names, and the manifest lists the one
    // file to install.
    temp.write("build/resources/skin/manifest.json", R"({"version": "1.0.0", "files": ["a.svg"]})");
    temp.write("build/resources/skin/a.svg", "<svg/>");
    auto state = on_app_setup(inputs({}));
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(read_all(temp / "share" / "brivo" / "skin" / "a.svg"), "<svg/>");
    ASSERT_NE((*state)->login_item, nullptr);
    EXPECT_EQ((*state)->login_item->program, (temp / "build" / "brivo").string());
}

// Work is kept back at a start only when a stop left notes of work to finish: that
// start follows them and opens the gate. A start that found none follows nothing,
// not even a note its own work left meanwhile.
TEST_F(SetupTest, OnlyAStartThatFoundStoppedWorkHoldsWorkBackAndFollowsIt) {
    const fs::path data = temp / "data";
    fs::create_directories(data);
    // With no note in the folder the answer is false and the gate stays open. The caller keeps
    // this answer and passes it on as the last value of StoppedWorkEnv.
    EXPECT_FALSE(close_gate_for_stopped_work(data));
    EXPECT_FALSE(tidy::recovery_gate_closed());

    core::AppStateSetup setup;
    setup.paths.data_dir = data;
    setup.paths.config_path = data / "config.json";
    const auto state = std::make_shared<core::AppState>(std::move(setup));
    pet_app->platform = &platform;
    using namespace std::chrono_literals;
    // The note appears only after the check above, as if this run's own work had left it.
    temp.write("data/tidy-in-progress", "not a note");
    // The false at the end says this start found no stopped work, so the note must be left alone
    // even though it is there.
    finish_stopped_work(StoppedWorkEnv{pet_app, state, {}, 0s, false});
    EXPECT_TRUE(fs::exists(data / "tidy-in-progress")) << "followed by a start that found none";

    // The same note is now present at the check, so the gate closes and work is held back until
    // finish_stopped_work opens it.
    EXPECT_TRUE(close_gate_for_stopped_work(data));
    EXPECT_TRUE(tidy::recovery_gate_closed());
    // The note's text cannot be followed, yet the gate must still open, or work would be held back
    // for the whole run.
    finish_stopped_work(StoppedWorkEnv{pet_app, state, {}, 0s, true});
    EXPECT_FALSE(tidy::recovery_gate_closed());
    EXPECT_FALSE(fs::exists(data / "tidy-in-progress")) << "a senseless note is set aside";
    EXPECT_TRUE(fs::exists(data / "tidy-in-progress.rovinato-1"));
}

TEST_F(SetupTest, FailsWithoutAnyDataFolder) {
    SetupInputs in = inputs({});
    // The context names no portable or demo folder either, so no place for the data is left.
    in.user_data_folder.reset();
    EXPECT_FALSE(on_app_setup(in));
    // A failed set-up must not publish a state.
    EXPECT_EQ(core::app_state(), nullptr);
}

TEST_F(SetupTest, FailsWhenTheDataFolderCannotBeMade) {
    // A regular file stands where the data folder belongs, so creating the folder fails and set-up
    // reports an error.
    temp.write("share/brivo", "a file");
    EXPECT_FALSE(on_app_setup(inputs({})));
}

}  // namespace
}  // namespace brivo::app
