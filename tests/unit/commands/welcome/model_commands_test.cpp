// set_model and delete_model over a planted download record whose cancel flag
// records the cancellation, a real models folder, and the fake platform (no free
// space, so a download that starts fails before it reaches any network).
#include "welcome_fixture.h"

#include "commands/welcome/model_commands.h"
#include "common/fileops.h"
#include "llm/model_files.h"
#include "llm/server.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using testing::big_entry;
using testing::small_entry;
constexpr std::uint64_t GiB = 1ull << 30;

// Drives both commands through the fixture's call() and looks at what they leave behind: the saved
// settings, the model files, the download record and the last failure.
class ModelCommandsTest : public testing::WelcomeFixture {
protected:
    ModelCommandsTest() {
        // Tests that let a download start rely on this: the failure it causes is how they know
        // that the download was tried.
        platform.update([](desktop::FakeScript& s) { s.free_space = 0; });
    }
    core::CommandResult set(std::string_view id) { return call(commands::set_model, "set_model", {{"id", id}}); }
    core::CommandResult remove(std::string_view id) { return call(delete_model, "delete_model", {{"id", id}}); }
    // Reads the file and not the settings in memory, so a change that was never saved doesn't
    // pass.
    nlohmann::json saved_settings() { return nlohmann::json::parse(brivo::testing::read_all(state_->paths.config_path)); }
    // Registering a state writes no file, so its existence means that a command saved something.
    bool config_written() { return fs::exists(state_->paths.config_path); }
    fs::path model_path(const settings::ModelSpec& entry) { return state_->paths.models_dir / entry.file_name; }
    // Returns a copy made under the lock, because a download running in the background may replace
    // the failure meanwhile.
    std::string failure_digest() {
        std::lock_guard lock(state_->download_failure.mutex);
        return state_->download_failure.value ? state_->download_failure.value->first : "";
    }
    // Polls every 10 ms for about 30 seconds at most. The failure alone isn't enough: the record
    // must be gone too, or the test could go on while the download is still winding up.
    bool wait_for_failure_of(const settings::ModelSpec& entry) {
        for (int i = 0; i < 3000; ++i) {
            if (failure_digest() == entry.sha256 && !download_record()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// A refused command must leave no trace: no settings file, and a download already under way goes
// on. The 8 GiB row passes the low-memory check and is stopped by the big model's own requirement.
TEST_F(ModelCommandsTest, RefusalsChangeNothing) {
    const struct {
        const char* name;
        std::uint64_t memory;
        const char* id;
        const char* sentence;
    } cases[] = {
        {"unknown id (case matters)", 16 * GiB, "Ministral-3b", "Non conosco questo modello."},
        {"low memory", 4 * GiB, "ministral-3b",
         "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se vuoi "
         "provare lo stesso: Impostazioni, Modello."},
        {"blocked for memory", 8 * GiB, "ministral-8b", "Servono almeno 16 GB di memoria (qui 8 GB)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        register_state(settings::Config{}, c.memory);
        // A download of the small model, there to be wrongly cancelled. Even the row asking for
        // that same model must leave it alone.
        const auto cancel = plant_download(std::string(small_entry().sha256));
        const auto answer = set(c.id);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.sentence);
        EXPECT_FALSE(config_written()) << "not even the proposal is marked answered";
        EXPECT_FALSE(cancel->cancelled());
        // The planted download is ended before its state is cleared, since the next row registers
        // and plants afresh.
        stop_download();
        core::clear_app_state_for_tests();
    }
    register_state(settings::Config{});
    const auto unknown = remove("ministral-8B");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Non conosco questo modello.");
}

// The same 4 GiB and the same id are refused above; the setting is what makes the difference. The
// file is planted at full size so that the model counts as present and nothing needs downloading.
TEST_F(ModelCommandsTest, LowMemoryAllowedLetsTheSmallModelThrough) {
    settings::Config settings;
    settings.hardware.allow_low_ram = true;
    register_state(settings, 4 * GiB);
    sparse_file(std::string(small_entry().file_name), small_entry().size);
    ASSERT_TRUE(set("ministral-3b"));
    EXPECT_EQ(saved_settings()["hardware"]["model_proposed"], true);
}

// Choosing a missing model has two stages. At once, the other download is cancelled and the
// proposal is marked answered; the configured model changes when the file has arrived, which can't
// happen here.
TEST_F(ModelCommandsTest, AnotherModelsDownloadIsCancelledAndTheAbsentModelDownloaded) {
    register_state(settings::Config{}, 32 * GiB);
    const auto other = plant_download(std::string(small_entry().sha256));
    const auto answer = set("ministral-8b");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(other->cancelled());
    EXPECT_EQ(saved_settings()["hardware"]["model_proposed"], true);
    // The big model's download ran (and failed for want of space, before any network).
    ASSERT_TRUE(wait_for_failure_of(big_entry()));
    EXPECT_EQ(core::copy_settings(*state_).model.sha256, small_entry().sha256) << "switched only once downloaded";
}

// A download already under way for the chosen model is kept rather than started over.
TEST_F(ModelCommandsTest, TheSameModelsDownloadKeepsRunning) {
    register_state(settings::Config{}, 32 * GiB);
    const auto same = plant_download(std::string(big_entry().sha256));
    const auto answer = set("ministral-8b");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(same->cancelled());
    // Comparing the task pointer shows that it is the planted download and not a new one for the
    // same digest.
    EXPECT_EQ(download_record()->task, same);
    EXPECT_EQ((*answer)["download"]["id"], "ministral-8b");
}

// With the file on disk the switch is complete when the command returns: the settings on disk, the
// settings in memory and the path the model is loaded from all name the big model.
TEST_F(ModelCommandsTest, PresentModelIsSwitchedToAtOnce) {
    register_state(settings::Config{}, 32 * GiB);
    sparse_file(std::string(big_entry().file_name), big_entry().size);
    const auto answer = set("ministral-8b");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(saved_settings()["model"]["sha256"], big_entry().sha256);
    // The context size changes together with the model, because the two are handed over as a pair.
    EXPECT_EQ(core::copy_settings(*state_).llm.ctx_size, 8192u);
    EXPECT_EQ(llm::model_path_and_ctx(state_->llm).first, model_path(big_entry()));
    EXPECT_TRUE(logged(LogLevel::Info, "modello attivo: ministral-8b"));
    EXPECT_EQ((*answer)["models"][1]["active"], true);
    EXPECT_EQ((*answer)["models"][0]["active"], false);
    EXPECT_FALSE(download_record());
}

// Choosing the model already configured isn't a no-op: if its file is missing, the download
// starts.
TEST_F(ModelCommandsTest, ConfiguredModelNotReadyHasItsDownloadEnsured) {
    register_state(settings::Config{}, 32 * GiB);  // fresh settings name the small model
    ASSERT_TRUE(set("ministral-3b"));
    ASSERT_TRUE(wait_for_failure_of(small_entry()));
    // Ready: nothing is started.
    {
        // Forget the first failure, so that a new one after the second call would prove that a
        // download was started.
        std::lock_guard lock(state_->download_failure.mutex);
        state_->download_failure.value.reset();
    }
    sparse_file(std::string(small_entry().file_name), small_entry().size);
    ASSERT_TRUE(set("ministral-3b"));
    EXPECT_FALSE(download_record());
    EXPECT_EQ(failure_digest(), "");
}

// Two different refusals: the model named in the settings, and the one this session has loaded,
// which may differ after a switch. The files must survive both.
TEST_F(ModelCommandsTest, DeleteRefusesTheConfiguredAndTheLoadedModel) {
    register_state(settings::Config{}, 32 * GiB);
    sparse_file(std::string(small_entry().file_name), small_entry().size);
    sparse_file(std::string(big_entry().file_name), big_entry().size);
    auto answer = remove("ministral-3b");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "È il modello in uso: prima scegline un altro.");
    // The extra "." spells the same file in another way, so the refusal has to come from comparing
    // the files' places and not the raw text of the paths.
    llm::set_model_path_and_ctx(state_->llm, state_->paths.models_dir / "." / big_entry().file_name, 8192);
    answer = remove("ministral-8b");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Il modello è in uso in questa sessione: chiudi Brivo e riaprila, poi riprova.");
    EXPECT_TRUE(fs::exists(model_path(small_entry())));
    EXPECT_TRUE(fs::exists(model_path(big_entry())));
}

// Being configured protects a model whose file is complete. With leftovers alone, deletion goes
// through and also stops the download that would write them again.
TEST_F(ModelCommandsTest, DeleteRemovesAnAbsentConfiguredModelsPartialFilesAndItsDownload) {
    register_state(settings::Config{}, 32 * GiB);
    const std::string part = std::string(small_entry().file_name) + ".part";
    sparse_file(part, 1000);
    write_model_file(part + ".ok", "1000");
    // The download was started from a hand-edited upper-case digest.
    const auto cancel = plant_download(upper(small_entry().sha256));
    {
        std::lock_guard lock(state_->download_failure.mutex);
        // Names the other model on purpose: the deletion clears the failure without looking at
        // whose it is.
        state_->download_failure.value = std::make_pair(std::string(big_entry().sha256), "rotto");
    }
    const auto answer = remove("ministral-3b");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(cancel->cancelled());
    EXPECT_FALSE(download_record());
    EXPECT_EQ(failure_digest(), "") << "cleared, whatever model it named";
    EXPECT_FALSE(fs::exists(state_->paths.models_dir / part));
    EXPECT_FALSE(fs::exists(state_->paths.models_dir / (part + ".ok")));
    EXPECT_EQ((*answer)["models"][0]["partial"], 0);
    EXPECT_TRUE((*answer)["models"][1]["last_error"].is_null());
    EXPECT_TRUE(logged(LogLevel::Info, "eliminato " + (state_->paths.models_dir / part).string()));
}

// Nothing to delete is a success, so the command can be repeated without harm.
TEST_F(ModelCommandsTest, DeleteOfAModelWithoutFilesSucceeds) {
    register_state(settings::Config{}, 32 * GiB);
    const auto other = plant_download(std::string(small_entry().sha256));
    ASSERT_TRUE(remove("ministral-8b"));
    EXPECT_FALSE(other->cancelled()) << "another model's download is left alone";
}

// Eleven attempts with ten waits between them, 200 ms each, so two seconds at most for another
// program to let go of the file.
TEST_F(ModelCommandsTest, RemovalIsTriedElevenTimesAndAMissingPartialDoesNotStopTheMarker) {
    register_state(settings::Config{});
    const fs::path file = model_path(big_entry());
    for (const auto& [failures, succeeds] : {std::pair{10, true}, std::pair{11, false}}) {
        SCOPED_TRACE(failures);
        write_model_file(std::string(big_entry().file_name), "x");
        // The marker exists while the .part file between the two names doesn't, so the removal has
        // to step over a missing file and go on.
        write_model_file(std::string(big_entry().file_name) + ".part.ok", "1");
        fileops::Faults faults;
        // Each rule counts only the calls the rules before it let through: n rules
        // that fail their first call fail n calls in a row.
        for (int n = 1; n <= failures; ++n)
            faults.fail_calls.push_back(fileops::FailCall{.op = fileops::Op::Unlink, .nth = 1, .error = EBUSY});
        fileops::ScopedFaults guard(faults);
        int waits = 0;
        // The wait is passed in, which lets the test count the pauses without sleeping.
        const auto removed = delete_model_files(file, [&](Duration wait) {
            EXPECT_EQ(wait, std::chrono::milliseconds(200));
            ++waits;
        });
        EXPECT_EQ(removed.has_value(), succeeds);
        // Ten in both rows: after ten failures the eleventh attempt succeeds, and after the
        // eleventh failure there is no further wait.
        EXPECT_EQ(waits, 10);
        EXPECT_EQ(fs::exists(file), !succeeds);
        EXPECT_EQ(fs::exists(fs::path(file.string() + ".part.ok")), !succeeds) << "untouched after a refusal";
        if (!succeeds) {
            EXPECT_EQ(removed.error().code, EBUSY);
        }
    }
}

// When the attempts run out the user gets a general sentence, and the details go to the log.
TEST_F(ModelCommandsTest, DeleteThatKeepsFailingAnswersTheSentence) {
    register_state(settings::Config{});
    // There must be a file to remove, since a model without files is deleted successfully.
    write_model_file(std::string(big_entry().file_name) + ".part", "x");
    // Every unlink in the process fails for as long as the guard lives, so no number of attempts
    // can succeed.
    fileops::ScopedFaults guard(
        fileops::Faults{.fail_calls = {fileops::FailCall{.op = fileops::Op::Unlink, .error = EACCES, .every = true}}},
        fileops::Scope::Process);
    const auto answer = remove("ministral-8b");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Impossibile eliminare il file del modello: forse è aperto da un altro programma.");
    bool found = false;
    // Just the beginning is compared, because the rest of the line carries the system's own error
    // text.
    for (const auto& text : messages(LogLevel::Error)) found |= text.starts_with("eliminazione del modello ministral-8b: ");
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace brivo::commands
