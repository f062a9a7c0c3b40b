/*
 * Checks what is settled before the model server starts: which model this session runs, where the
 * PDF library is found, and which paths the server gets. choose_run_model compares the computer's
 * memory with the needs of the configured model and may fall back to the small one for the
 * session, provided its file is downloaded. The resulting RunModel is the kind of value
 * server_paths turns into file paths. Notices and log lines are compared whole, so the tests also
 * fix their wording.
 */
#include "app/run_model.h"

#include "common/log.h"
#include "common/text.h"
#include "settings/model_table.h"

#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;
using testing::LogLines;
using testing::place_model;

constexpr std::uint64_t GiB = 1ull << 30;

class ChooseRunModelTest : public ::testing::Test {
protected:
    ScopedUiLanguage italian{UiLanguage::Italian};
    TempDir models;
    // Configures the second model of the table, the large one, with a context of 6000. That
    // differs from the small model's 4096, so a result shows whose context was used.
    settings::Config large_configured() const {
        settings::Config config;
        config.model = settings::model_config_from_spec(settings::MODEL_TABLE[1]);
        config.llm.ctx_size = 6000;
        return config;
    }
    // Tests vary only the total, and a total of 0 stands for unknown memory.
    static desktop::HardwareInfo memory(std::uint64_t total) { return {std::nullopt, total, total / 2}; }
};

TEST_F(ChooseRunModelTest, SmallModelForTodayWhenTheLargeDoesNotFit) {
    place_model(models.path(), settings::MODEL_TABLE[0]);
    settings::Config config = large_configured();
    // Upper case and a trailing space must not hide the model from the table: a hash that is not
    // found skips the memory check, and no fallback would happen.
    config.model.sha256 = "33E7A72CF5E6E2CFC2F2847075ACC013D68BBA023E35310CEF86B5CF8FDCA761 ";
    const settings::Config before = config;
    LogLines logged;
    auto choice = choose_run_model(config, memory(8 * GiB), models.path());
    EXPECT_EQ(choice.run_model.model, settings::model_config_from_spec(settings::MODEL_TABLE[0]));
    // The fallback brings its own context size instead of the configured 6000.
    EXPECT_EQ(choice.run_model.ctx_size, 4096u);
    EXPECT_EQ(choice.memory_notice, "Questo computer ha 8 GB di memoria: per oggi uso Ministral 3 3B.");
    EXPECT_EQ(logged.all(),
              std::vector<std::string>{"INFO brivo_lib modello di questa sessione: ministral-3b (quello scelto non "
                                       "sta in 8 GB di RAM)"});
    // The change is for this session only, so the user's configuration must come out unaltered.
    EXPECT_EQ(config, before);
}

// The models folder is empty, so there is nothing to fall back to: the large model stays with its
// own context and the user is told it will be slow.
TEST_F(ChooseRunModelTest, LargeModelKeptWithAWarningWithoutTheSmallFile) {
    LogLines logged;
    auto choice = choose_run_model(large_configured(), memory(8 * GiB), models.path());
    EXPECT_EQ(choice.run_model.model, settings::model_config_from_spec(settings::MODEL_TABLE[1]));
    EXPECT_EQ(choice.run_model.ctx_size, 6000u);
    EXPECT_EQ(choice.memory_notice,
              "Questo computer ha poca memoria per il mio cervello grande: sarò lenta. Puoi scegliere quello piccolo "
              "nelle Impostazioni, Modello.");
    EXPECT_EQ(logged.all(), std::vector<std::string>{
                                "WARN brivo_lib il modello scelto è grande per 8 GB di RAM e non c'è un ripiego"});
}

TEST_F(ChooseRunModelTest, NoNoticeCases) {
    // The small model is available throughout, so a missing notice cannot be due to a missing
    // fallback.
    place_model(models.path(), settings::MODEL_TABLE[0]);
    // Exactly the minimum is enough.
    auto exact = choose_run_model(large_configured(), memory(15569256448), models.path());
    EXPECT_EQ(exact.memory_notice, std::nullopt);
    EXPECT_EQ(exact.run_model.model, settings::model_config_from_spec(settings::MODEL_TABLE[1]));
    // Unknown memory skips the check.
    EXPECT_EQ(choose_run_model(large_configured(), memory(0), models.path()).memory_notice, std::nullopt);
    // The small model never warns.
    settings::Config small;
    EXPECT_EQ(choose_run_model(small, memory(2 * GiB), models.path()).memory_notice, std::nullopt);
    // A model outside the table is not checked.
    settings::Config custom = large_configured();
    // A well-formed hash that matches no model in the table, so even 2 GiB raises no notice and
    // the configured model and context pass through.
    custom.model.sha256 = std::string(64, 'a');
    auto chosen = choose_run_model(custom, memory(2 * GiB), models.path());
    EXPECT_EQ(chosen.memory_notice, std::nullopt);
    EXPECT_EQ(chosen.run_model.model, custom.model);
    EXPECT_EQ(chosen.run_model.ctx_size, 6000u);
}

// The library is added to the folders from the lowest priority to the highest, so each new file
// must take over from the one before. With none present the executable's folder is still returned,
// with a warning.
TEST(ResolveLibraryFolder, ExecutableFolderThenResourcesThenInstalledThenAWarning) {
    TempDir temp;
    const fs::path exe = temp / "build";
    const fs::path resources = exe / "resources";
    fs::create_directories(resources);
    {
        LogLines logged;
        EXPECT_EQ(resolve_library_folder(exe, resources), exe);
        EXPECT_EQ(logged.all(), std::vector<std::string>{"WARN brivo_lib libbrivo-pdf.so non trovata: uso " +
                                                         exe.string()});
    }
    // The installed layout: the executable in P/bin, the library in P/lib/brivo.
    temp.write("lib/brivo/libbrivo-pdf.so", "elf");
    EXPECT_EQ(resolve_library_folder(exe, resources), temp / "lib" / "brivo");
    temp.write("build/resources/libbrivo-pdf.so", "elf");
    EXPECT_EQ(resolve_library_folder(exe, resources), resources);
    temp.write("build/libbrivo-pdf.so", "elf");
    EXPECT_EQ(resolve_library_folder(exe, resources), exe);
}

// The pid file normally lies in the data folder. In demo mode it goes one level up, outside the
// "data" folder that prepare_demo_folder empties.
TEST(ServerPaths, PidFileBesideTheDataOrInTheDemoFolder) {
    const RunModel run_model{settings::model_config_from_spec(settings::MODEL_TABLE[0]), 4096};
    LogLines logged;
    auto normal = server_paths("/opt/brivo/llama-server", "/home/u/.local/share/brivo/models",
                               "/home/u/.local/share/brivo/logs", "/home/u/.local/share/brivo", false, run_model,
                               "/opt/brivo/resources");
    EXPECT_EQ(normal.executable, "/opt/brivo/llama-server");
    EXPECT_EQ(normal.model, fs::path("/home/u/.local/share/brivo/models") / settings::MODEL_TABLE[0].file_name);
    EXPECT_EQ(normal.log_file, "/home/u/.local/share/brivo/logs/llama-server.log");
    EXPECT_EQ(normal.pid_file, "/home/u/.local/share/brivo/llama-server.pid");
    EXPECT_EQ(logged.all(),
              std::vector<std::string>{"INFO brivo_lib llama-server: /opt/brivo/llama-server, librerie: /opt/brivo/resources"});

    auto demo = server_paths("/opt/brivo/llama-server", "/m", "/tmp/u/Brivo-demo/data/logs",
                             "/tmp/u/Brivo-demo/data", true, run_model, "/opt/brivo");
    EXPECT_EQ(demo.pid_file, "/tmp/u/Brivo-demo/llama-server.pid");
}

TEST(ServerPaths, AModelNameThatIsAPathFallsBackToTheDefaultFile) {
    RunModel run_model{settings::model_config_from_spec(settings::MODEL_TABLE[1]), 8192};
    // A name with folders in it would lead out of the models folder. It is replaced by the file
    // name of the table's first model, not by that of the large model configured here.
    run_model.model.file_name = "../../etc/passwd";
    auto paths = server_paths("/opt/brivo/llama-server", "/m", "/l", "/d", false, run_model, "/opt/brivo");
    EXPECT_EQ(paths.model, fs::path("/m") / settings::MODEL_TABLE[0].file_name);
}

}  // namespace
}  // namespace brivo::app
