// The model download flow with the pet on fakes and the stand-in file server:
// what the bubble says, retries, failures in words, one task per model, the switch
// after a download, and the two notices of a tidy-up without a usable model.
#include "model_flow_fixture.h"

#include "common/fileops.h"
#include "model_download/model_download.h"
#include "settings/config_file.h"
#include "support/temp_dir.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace brivo::model_download {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ModelDownloadFlowTest : public testing::ModelFlowFixture {};

std::size_t count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

TEST_F(ModelDownloadFlowTest, ProgressBubbleOnlyWhenTheWholePercentageChanges) {
    register_state(settings::Config{});
    const auto task = std::make_shared<CancelFlag>();
    {
        std::lock_guard lock(state_->download.mutex);
        state_->download.value = std::make_shared<core::DownloadRecord>();
        state_->download.value->model.sha256 = "abc";
        state_->download.value->task = task;
    }
    download_progress_text(app, *task, 41, 100);
    download_progress_text(app, *task, 41, 100);
    download_progress_text(app, *task, 415, 1000);
    EXPECT_EQ(bubble_texts(), (std::vector<std::string>{"Sto scaricando il mio cervello: 41%"}));
    download_progress_text(app, *task, 42, 100);
    EXPECT_EQ(bubble_texts().back(), "Sto scaricando il mio cervello: 42%");
    EXPECT_EQ(last_bubble()["mood"], "progress");
    EXPECT_TRUE(last_bubble()["ttl_ms"].is_null());
    EXPECT_NEAR(last_bubble()["progress"].get<double>(), 0.42, 1e-6);
    std::lock_guard lock(state_->download.mutex);
    EXPECT_EQ(state_->download.value->done, 42u);
    EXPECT_EQ(state_->download.value->sample_bytes, 41u) << "the first report after the start";
    state_->download.value.reset();
}

// Only the task the record names writes: an earlier task for the same model (A,
// then B, then A again) is another task, and no task at all owns a cleared record.
TEST_F(ModelDownloadFlowTest, OnlyTheOwningTaskWritesTheRecord) {
    register_state(settings::Config{});
    const auto owner = std::make_shared<CancelFlag>();
    const auto earlier = std::make_shared<CancelFlag>();
    {
        std::lock_guard lock(state_->download.mutex);
        state_->download.value = std::make_shared<core::DownloadRecord>();
        state_->download.value->model.sha256 = "abc";
        state_->download.value->task = owner;
    }
    download_progress_text(app, *owner, 10, 100);
    ASSERT_TRUE(update_download_record(*state_, *owner, true));
    download_progress_text(app, *earlier, 77, 100);
    EXPECT_FALSE(update_download_record(*state_, *earlier, false));
    EXPECT_EQ(state_->download_percent.load(), 10);
    EXPECT_EQ(bubble_texts(), (std::vector<std::string>{"Sto scaricando il mio cervello: 10%"}));
    {
        std::lock_guard lock(state_->download.mutex);
        EXPECT_EQ(state_->download.value->done, 10u);
        EXPECT_TRUE(state_->download.value->retrying);
        state_->download.value.reset();
    }
    download_progress_text(app, *owner, 50, 100);
    EXPECT_FALSE(update_download_record(*state_, *owner, false));
    EXPECT_EQ(state_->download_percent.load(), 10);
}

TEST_F(ModelDownloadFlowTest, FinishedDownloadSaysItHasItsBrain) {
    settings::Config settings;
    settings.model = served_model();
    register_state(settings);
    ensure_model_download(handle_);
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Ho il mio cervello! Ora trascinami dei documenti.") == 1; }));
    wait_for_no_download();
    EXPECT_EQ(bubble_texts().front(), "Sto scaricando il mio cervello: 0%");
    EXPECT_EQ(count(bubble_texts(), "Sto scaricando il mio cervello: 100%"), 1u);
    EXPECT_EQ(sha256_file(state_->paths.models_dir / "model.gguf").value_or(""), settings.model.sha256);
    EXPECT_EQ(state_->download_percent.load(), 100) << "the percentage outlives the task";
    EXPECT_TRUE(logged(LogLevel::Info, "modello pronto: " + (state_->paths.models_dir / "model.gguf").string()));

    // Present already: 100 % and the ready text at once, nothing fetched.
    clock->advance(10s);  // the line before read
    shell->clear_records();
    ensure_model_download(handle_);
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Ho il mio cervello! Ora trascinami dei documenti.") == 1; }));
    EXPECT_EQ(bubble_texts().front(), "Sto scaricando il mio cervello: 100%");
}

TEST_F(ModelDownloadFlowTest, DroppedConnectionIsRetriedFiveTimesThenExplained) {
    settings::Config settings;
    settings.model = served_model();
    register_state(settings);
    set_scenario({{"file_cut_at", 63000}});  // 63 % of the file, every time
    start_model_task(handle_, settings.model, std::nullopt, quick());
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file.") == 1; }));
    wait_for_no_download();
    const auto texts = bubble_texts();
    EXPECT_EQ(count(texts, "La connessione si è interrotta: riprendo da sola tra poco (63%)."), 5u);
    EXPECT_EQ(last_bubble()["mood"], "error");
    EXPECT_EQ(last_bubble()["ttl_ms"], 6000);
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_TRUE(warnings[0].starts_with("download del modello interrotto (errore di rete: ")) << warnings[0];
    std::lock_guard lock(state_->download_failure.mutex);
    ASSERT_TRUE(state_->download_failure.value.has_value());
    EXPECT_EQ(state_->download_failure.value->first, settings.model.sha256);
}

TEST_F(ModelDownloadFlowTest, FailuresInPlainWords) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        std::string sentence;
        bool retried;
    };
    const Case cases[] = {
        {"404", {{"file_status", 404}},
         "Non riesco a scaricare il mio cervello: il server ha risposto in modo inatteso. Se la rete chiede un accesso "
         "(hotel, ufficio), fallo prima dal browser; altrimenti serve una versione più nuova di Brivo.",
         false},
        {"wrong digest", {{"file_alter_byte", 500}},
         "Il cervello scaricato era rovinato: lo riscarico quando mi dai dei file.", false},
    };
    settings::Config settings;
    settings.model = served_model();
    register_state(settings);
    for (const Case& c : cases) {
        clock->advance(10s);  // the line before read
        shell->clear_records();
        set_scenario(c.scenario);
        start_model_task(handle_, settings.model, std::nullopt, quick());
        ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), c.sentence) == 1; })) << c.name;
        wait_for_no_download();
        EXPECT_FALSE(said_starting("La connessione si è interrotta"))
            << c.name;
        EXPECT_FALSE(fs::exists(state_->paths.models_dir / "model.gguf.part")) << c.name;
    }
}

TEST_F(ModelDownloadFlowTest, NoSpaceNamesTheOtherInterruptedDownload) {
    settings::Config settings;
    register_state(settings);
    sparse_file(std::string(settings::MODEL_TABLE[0].file_name) + ".part", 1288490189);  // 1.2 GiB
    const settings::ModelConfig large = settings::model_config_from_spec(settings::MODEL_TABLE[1]);
    const llm::DownloadError no_space = llm::DownloadError::no_space(large.size + llm::DOWNLOAD_SPACE_MARGIN, 1000);
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(download_failure_sentence(no_space, large, state_->paths.models_dir),
                  "Non c'è abbastanza spazio per il mio cervello: servono 5 GB liberi. Un download interrotto di "
                  "Ministral 3 3B occupa 1,2 GB: lo puoi eliminare in Impostazioni, Modello.");
        EXPECT_EQ(download_failure_sentence(llm::DownloadError::io_error(IoError::from_errno(ENOSPC)), large,
                                            state_->paths.models_dir),
                  "Non c'è abbastanza spazio per il mio cervello. Un download interrotto di Ministral 3 3B occupa 1,2 "
                  "GB: lo puoi eliminare in Impostazioni, Modello.");
    }
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(download_failure_sentence(no_space, large, state_->paths.models_dir),
              "There isn't enough space for my brain: I need 5 GB free. An interrupted download of Ministral 3 3B "
              "takes up 1.2 GB: you can delete it in Settings, Model.");
    // The model's own partial file is never "the other".
    EXPECT_EQ(download_failure_sentence(no_space, settings::model_config_from_spec(settings::MODEL_TABLE[0]), state_->paths.models_dir),
              "There isn't enough space for my brain: I need 5 GB free.");

    // Through the task (its thread speaks the process-wide language): too little space.
    set_ui_language(UiLanguage::English);
    platform.update([](desktop::FakeScript& s) { s.free_space = 1000; });
    shell->clear_records();
    start_model_task(handle_, large, std::nullopt, quick());
    ASSERT_TRUE(wait_until([&] { return last_bubble().is_object() && last_bubble()["mood"] == "error"; }));
    EXPECT_EQ(last_bubble()["text"],
              "There isn't enough space for my brain: I need 5 GB free. An interrupted download of Ministral 3 3B "
              "takes up 1.2 GB: you can delete it in Settings, Model.");
}

TEST_F(ModelDownloadFlowTest, DiskErrors) {
    register_state(settings::Config{});
    const fs::path& models = state_->paths.models_dir;
    const settings::ModelConfig model = served_model();
    const auto io = [](int code) { return llm::DownloadError::io_error(IoError::from_errno(code)); };
    const std::string fat32 = "Questo disco non contiene file così grandi (succede con FAT32): per questo modello serve "
                              "un disco in exFAT o NTFS.";
    EXPECT_EQ(download_failure_sentence(io(EFBIG), model, models), fat32);
    EXPECT_EQ(download_failure_sentence(io(EIO), model, models), "Non riesco a salvare il mio cervello sul disco.");
    EXPECT_EQ(download_failure_sentence(io(EDQUOT), model, models), "Non c'è abbastanza spazio per il mio cervello.");
    sparse_file("model.gguf.part", 4160749567);
    EXPECT_EQ(download_failure_sentence(io(EIO), model, models), fat32);
    EXPECT_EQ(download_failure_sentence(io(ENOSPC), model, models), fat32);
}

TEST_F(ModelDownloadFlowTest, OneTaskPerModel) {
    settings::Config settings;
    settings.model = served_model("first.gguf");
    register_state(settings);
    set_scenario({{"file_stall_after", 50000}});  // every transfer hangs until cancelled
    ModelTaskOptions slow = quick();
    start_model_task(handle_, settings.model, std::nullopt, slow);
    std::shared_ptr<CancelFlag> first_task;
    {
        std::lock_guard lock(state_->download.mutex);
        first_task = state_->download.value->task;
    }
    // The same model again: nothing changes.
    start_model_task(handle_, settings.model, settings::MODEL_TABLE[0], slow);
    {
        std::lock_guard lock(state_->download.mutex);
        EXPECT_EQ(state_->download.value->task, first_task);
    }
    ASSERT_TRUE(wait_until([&] { return state_->download_percent.load() >= 0; }));
    ASSERT_TRUE(wait_until([&] { return fs::exists(state_->paths.models_dir / "first.gguf.part"); }));
    // The same digest in upper case (a hand-edited settings file) names the same model:
    // the one task goes on with its partial file.
    settings::ModelConfig upper = settings.model;
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper.sha256, settings.model.sha256);
    start_model_task(handle_, upper, std::nullopt, slow);
    {
        std::lock_guard lock(state_->download.mutex);
        EXPECT_EQ(state_->download.value->task, first_task);
    }
    EXPECT_FALSE(first_task->cancelled());
    EXPECT_FALSE(logged(LogLevel::Info, "download di first.gguf interrotto: ora serve first.gguf"));
    EXPECT_GE(state_->download_percent.load(), 0) << "not reset as for a new download";
    EXPECT_TRUE(fs::exists(state_->paths.models_dir / "first.gguf.part"));
    // Another model: the first is cancelled and its files stay for later.
    settings::ModelConfig second = served_model("second.gguf");
    second.sha256 = std::string(64, 'b');
    start_model_task(handle_, second, std::nullopt, slow);
    EXPECT_TRUE(first_task->cancelled());
    EXPECT_TRUE(logged(LogLevel::Info, "download di first.gguf interrotto: ora serve second.gguf"));
    // The first task ends without a word and leaves the second's record alone (what
    // it may still report meanwhile: AReplacedTaskWritesNothingOfTheNewDownload).
    // The task's closure holds the other reference to its flag until it ends.
    ASSERT_TRUE(wait_until([&] { return first_task.use_count() == 1; })) << "the first task never ended";
    std::shared_ptr<CancelFlag> second_task;
    {
        std::lock_guard lock(state_->download.mutex);
        ASSERT_TRUE(state_->download.value);
        EXPECT_EQ(state_->download.value->model.file_name, "second.gguf");
        second_task = state_->download.value->task;
    }
    EXPECT_FALSE(said_starting("Non riesco"));
    EXPECT_TRUE(fs::exists(state_->paths.models_dir / "first.gguf.part"));
    second_task->cancel();
    wait_for_no_download();
    set_scenario(nlohmann::json::object());
}

// A task replaced by another may still be inside its transfer when the user
// switches: whatever it reports from there belongs to a download no longer shown.
// The first task is held just before its transfer reports its start; the second
// model, already on disk, says 100 % and its ready line meanwhile.
TEST_F(ModelDownloadFlowTest, AReplacedTaskWritesNothingOfTheNewDownload) {
    settings::Config settings;
    settings.model = served_model("first.gguf");
    register_state(settings);
    settings::ModelConfig second = served_model("second.gguf");
    second.sha256 = std::string(64, 'b');  // another model; present means of the right size
    std::ofstream(state_->paths.models_dir / "second.gguf", std::ios::binary) << content_;
    set_scenario({{"file_stall_after", 50000}});  // the first transfer never ends on its own

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    fileops::Faults faults;
    faults.before_call = [&](const fileops::Call& call) {
        // The marker of the first transfer's start, renamed into place.
        if (call.op != fileops::Op::Rename || !call.path.ends_with("first.gguf.part.ok.tmp")) return;
        std::unique_lock lock(mutex);
        if (held) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    fileops::ScopedFaults hold(faults, fileops::Scope::Process);
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    const std::shared_ptr<void> release_at_the_end(nullptr, [&](void*) { release(); });
    start_model_task(handle_, settings.model, std::nullopt, quick());
    std::shared_ptr<CancelFlag> first_task;
    {
        std::lock_guard lock(state_->download.mutex);
        first_task = state_->download.value->task;
    }
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return held;
    }));
    start_model_task(handle_, second, std::nullopt, quick());
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Ho il mio cervello! Ora trascinami dei documenti.") == 1; }));
    wait_for_no_download();
    const std::vector<std::string> said = bubble_texts();
    ASSERT_EQ(said.back(), "Ho il mio cervello! Ora trascinami dei documenti.");

    release();
    // The task's closure holds the other reference to its flag until it ends.
    ASSERT_TRUE(wait_until([&] { return first_task.use_count() == 1; })) << "the first task never ended";
    EXPECT_EQ(state_->download_percent.load(), 100) << "the second download's percentage";
    EXPECT_EQ(bubble_texts(), said);
    EXPECT_FALSE(download_running());
    {
        std::lock_guard lock(state_->download_failure.mutex);
        EXPECT_FALSE(state_->download_failure.value.has_value());
    }
    set_scenario(nlohmann::json::object());
}

// The download of the model the user deletes in Settings (or leaves for a model
// already on disk) is taken out of the record and cancelled: its percentage goes
// from the bubble when the task ends, and nothing new is said. A task replaced by
// another model's ends without touching the new one's line.
TEST_F(ModelDownloadFlowTest, ADownloadThatEndsTakesItsPercentageAway) {
    settings::Config settings;
    settings.model = served_model("first.gguf");
    register_state(settings);
    set_scenario({{"file_stall_after", 50000}});  // every transfer hangs until cancelled
    const auto running_task = [&] {
        std::lock_guard lock(state_->download.mutex);
        return state_->download.value ? state_->download.value->task : nullptr;
    };
    const auto showing_a_percentage = [&] {
        return wait_until([&] {
            return shell->window("bubble")->visible && last_bubble().is_object() &&
                   last_bubble()["text"].get<std::string>().starts_with("Sto scaricando il mio cervello: ");
        });
    };
    // As Settings' "Annulla download" does: the record taken out, its task cancelled.
    const auto cancel_from_settings = [&] {
        std::shared_ptr<core::DownloadRecord> record;
        {
            std::lock_guard lock(state_->download.mutex);
            record = std::move(state_->download.value);
        }
        ASSERT_TRUE(record && record->task);
        record->task->cancel();
    };

    start_model_task(handle_, settings.model, std::nullopt, quick());
    std::shared_ptr<CancelFlag> first = running_task();
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_until([&] { return state_->download_percent.load() > 0; }));
    ASSERT_TRUE(showing_a_percentage()) << fmt::format("{}", fmt::join(bubble_texts(), " | "));
    cancel_from_settings();
    ASSERT_TRUE(wait_until([&] { return first.use_count() == 1; })) << "the task never ended";
    const std::size_t lines = bubble_texts().size();
    EXPECT_FALSE(shell->window("bubble")->visible);
    EXPECT_FALSE(fields().bubble_shown);
    clock->advance(60s);
    EXPECT_EQ(bubble_texts().size(), lines) << "nothing is said of a cancelled download";
    EXPECT_FALSE(shell->window("bubble")->visible);

    // Replaced by another model's download, which is then cancelled in turn.
    start_model_task(handle_, settings.model, std::nullopt, quick());
    first = running_task();
    ASSERT_TRUE(first);
    ASSERT_TRUE(showing_a_percentage());
    settings::ModelConfig second = served_model("second.gguf");
    second.sha256 = std::string(64, 'b');
    start_model_task(handle_, second, std::nullopt, quick());
    const std::shared_ptr<CancelFlag> replacing = running_task();
    ASSERT_TRUE(wait_until([&] { return first.use_count() == 1; })) << "the replaced task never ended";
    ASSERT_TRUE(wait_until([&] { return state_->download_percent.load() >= 0; }));
    EXPECT_TRUE(showing_a_percentage()) << "the new download's line stays";
    cancel_from_settings();
    ASSERT_TRUE(wait_until([&] { return replacing.use_count() == 1; })) << "the second task never ended";
    EXPECT_FALSE(shell->window("bubble")->visible);
    EXPECT_FALSE(fields().bubble_shown);
    set_scenario(nlohmann::json::object());
}

TEST_F(ModelDownloadFlowTest, UnsavedSwitchKeepsTheFileAndTheSettings) {
    register_state(settings::Config{});
    // config.json cannot be written: a folder stands in its place.
    fs::create_directories(state_->paths.config_path / "blocked");
    const settings::ModelSpec& small = settings::MODEL_TABLE[0];
    sparse_file(std::string(small.file_name), small.size);
    settings::Config before = core::copy_settings(*state_);
    before.model.url = "changed";
    {
        std::lock_guard lock(state_->config.mutex);
        state_->config.value = before;
    }
    auto switched = switch_model(*state_, small);
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error(), "Impossibile salvare la scelta del modello sul disco.");
    EXPECT_EQ(core::copy_settings(*state_), before);
    EXPECT_TRUE(fs::exists(state_->paths.models_dir / small.file_name));
    EXPECT_TRUE(logged_starting(LogLevel::Error, "salvataggio di la scelta del modello: "));
}

TEST_F(ModelDownloadFlowTest, SwitchSavesTheChoiceAndPointsTheServerAtTheFile) {
    settings::Config settings;
    settings.model = settings::model_config_from_spec(settings::MODEL_TABLE[1]);
    settings.llm.ctx_size = 8192;
    register_state(settings);
    ASSERT_TRUE(switch_model(*state_, settings::MODEL_TABLE[0]).has_value());
    const settings::Config now = core::copy_settings(*state_);
    EXPECT_EQ(now.model, settings::model_config_from_spec(settings::MODEL_TABLE[0]));
    EXPECT_EQ(now.llm.ctx_size, settings::MODEL_TABLE[0].ctx);
    auto read = settings::config_from_slice(brivo::testing::read_all(state_->paths.config_path));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->model, now.model);
    const auto [path, ctx] = llm::model_path_and_ctx(state_->llm);
    EXPECT_EQ(path, state_->paths.models_dir / settings::MODEL_TABLE[0].file_name);
    EXPECT_EQ(ctx, settings::MODEL_TABLE[0].ctx);
    EXPECT_TRUE(logged(LogLevel::Info, "modello attivo: ministral-3b"));

    // The entry already configured: nothing is written.
    fs::remove(state_->paths.config_path);
    ASSERT_TRUE(switch_model(*state_, settings::MODEL_TABLE[0]).has_value());
    EXPECT_FALSE(fs::exists(state_->paths.config_path));
}

TEST_F(ModelDownloadFlowTest, FinishedDownloadWithASwitchTarget) {
    register_state(settings::Config{});
    settings::ModelSpec target = settings::MODEL_TABLE[0];
    const settings::ModelConfig served = served_model();
    // A table-like entry for the served file.
    target.url = served.url;
    target.sha256 = served.sha256;
    target.size = served.size;
    target.file_name = served.file_name;
    start_model_task(handle_, served, target, quick());
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Fatto: ora uso Ministral 3 3B.") == 1; }));
    wait_for_no_download();
    EXPECT_EQ(core::copy_settings(*state_).model, served);
    EXPECT_EQ(last_bubble()["mood"], "success");
}

TEST_F(ModelDownloadFlowTest, TidyUpNotices) {
    // 4 GiB and low memory not allowed: no download, the low-memory line for 9 s.
    register_state(settings::Config{}, 4ull << 30);
    model_missing_notice(handle_);
    EXPECT_EQ(last_bubble()["text"],
              "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se vuoi "
              "provare lo stesso: Impostazioni, Modello.");
    EXPECT_EQ(last_bubble()["ttl_ms"], 9000);
    EXPECT_EQ(last_bubble()["mood"], "info");
    EXPECT_FALSE(download_running());
    EXPECT_EQ(fields().anim, pet::Anim::Confused);
    core::clear_app_state_for_tests();
    clock->advance(10s);  // read

    // Enough memory, no model yet: a download starts and the pet says 0 % for 5 s.
    settings::Config settings;
    settings.model = served_model();
    register_state(settings);
    set_scenario({{"file_chunk_delay_ms", 50}});
    model_missing_notice(handle_);
    ASSERT_TRUE(wait_until([&] { return count(bubble_texts(), "Mi manca ancora il cervello: lo sto scaricando (0%)") == 1; }));
    EXPECT_TRUE(download_running());
    set_scenario(nlohmann::json::object());
}

}  // namespace
}  // namespace brivo::model_download
