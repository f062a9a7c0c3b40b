// A GPU that failed during the run: the setting that remembers it, the question
// to go back to the small model (6 s later on the pet's clock), and its answers.
#include "model_flow_fixture.h"

#include "ask/ask.h"
#include "llm/http_calls.h"
#include "llm/server.h"
#include "model_download/gpu_failure.h"
#include "settings/config_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brivo::model_download {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One question as the user saw it. The time is taken from the fixture's clock and not from real
// time, so the delay can be checked without waiting for it.
struct Asked {
    pet::Clock::duration at;  // since the clock's start
    std::string text;
    std::vector<std::pair<std::string, std::string>> buttons;
};

// The ask facility answered by a stand-in user: every question shown is recorded
// and answered with `answer_` (none: left to time out).
class GpuFailureTest : public testing::ModelFlowFixture {
protected:
    // The thread starts here, in the constructor body, when all the members it uses exist. It
    // reads answer_ without a lock, so a test must set that before the call that leads to a
    // question.
    GpuFailureTest() {
        ask::clear_ask_state_for_tests();
        ask::register_ask_state(asks_);
        user_ = std::jthread([this](std::stop_token stop) {
            std::uint64_t seen = 0;
            while (!stop.stop_requested()) {
                auto pending = ask::get_pending_ask(*asks_);
                // A question stays pending over many polls; remembering its id records and answers
                // it once.
                if (pending && pending->id != seen) {
                    seen = pending->id;
                    Asked question{clock->now() - clock->start(), pending->text, {}};
                    for (const auto& button : pending->actions) question.buttons.emplace_back(button.id, button.label);
                    {
                        // The question is recorded before it is answered. A test that has waited
                        // for the effect of an answer, such as the final bubble, can then count on
                        // finding the question in asked(). The lock covers only the insertion and
                        // is released before answer_ask runs.
                        std::lock_guard lock(asked_mutex_);
                        asked_.push_back(std::move(question));
                    }
                    if (answer_) (void)ask::answer_ask(*asks_, pending->id, *answer_);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    ~GpuFailureTest() override {
        // The thread has to be finished before the ask state is cleared, or it could still be
        // polling while that happens.
        user_.request_stop();
        user_.join();
        ask::clear_ask_state_for_tests();
    }

    std::shared_ptr<core::AppState> state_with(const settings::ModelSpec& model) {
        settings::Config settings;
        settings.model = settings::model_config_from_spec(model);
        auto state = register_state(settings);
        // Sets the flag that a failed GPU start would set, so most tests need no server.
        state->llm.gpu_failed_run = true;
        return state;
    }
    std::vector<Asked> asked() {
        std::lock_guard lock(asked_mutex_);
        // Returns a copy, so a test can look at it while the thread goes on adding.
        return asked_;
    }
    bool file_says_gpu_failed() {
        auto read = settings::config_from_slice(brivo::testing::read_all(state_->paths.config_path));
        // A file that cannot be parsed counts as not saying so.
        return read && read->llm.gpu_failed;
    }

    // The large model served by the stand-in, the GPU allowed by the settings.
    void serve_the_large_model_with_gpu_allowed() {
        settings::Config settings;
        settings.model = settings::model_config_from_spec(settings::MODEL_TABLE[1]);
        register_state(settings, 16ull << 30, [&](core::AppStateSetup& setup) {
            setup.llm.executable = LLAMA_STAND_IN_PATH;
            setup.llm.library_dir = dir / "lib";
            setup.llm.log_file = dir / "data/logs/llama-server.log";
            setup.llm.pid_file = dir / "data/llama-server.pid";
            setup.llm.settings.gpu = settings::GpuMode::Auto;
            setup.llm.model_path = setup.paths.models_dir / settings::MODEL_TABLE[1].file_name;
            setup.llm.ctx_size = 4096;
            fs::create_directories(setup.llm.library_dir);
        });
        state_->llm.readiness_timeout = 20s;
        // Both models get a file of exactly the size in the table, so the large one can be served
        // and a later switch to the small one needs no download.
        sparse_file(std::string(settings::MODEL_TABLE[1].file_name), settings::MODEL_TABLE[1].size);
        sparse_file(std::string(settings::MODEL_TABLE[0].file_name), settings::MODEL_TABLE[0].size);
    }

    std::shared_ptr<ask::AskState> asks_ = std::make_shared<ask::AskState>();
    std::mutex asked_mutex_;
    std::vector<Asked> asked_;
    // By default the question is declined, which closes it and leaves the model as it was.
    std::optional<std::string> answer_ = "no";
    // Declared last, so it is destroyed first and never outlives the members its loop reads.
    std::jthread user_;
};

TEST_F(GpuFailureTest, LargeModelRemembersTheFailureAndAsksOnce) {
    state_with(settings::MODEL_TABLE[1]);
    gpu_failure_persist(handle_);
    EXPECT_TRUE(core::copy_settings(*state_).llm.gpu_failed);
    EXPECT_TRUE(file_says_gpu_failed());
    ASSERT_TRUE(wait_until([&] { return asked().size() == 1; }));
    const Asked question = asked()[0];
    // The question waits 6 seconds on the fixture's clock, counted here from the clock's start.
    EXPECT_GE(question.at, 6s);
    EXPECT_EQ(question.text,
              "La scheda video non funziona con il mio cervello grande: sul processore sono lenta. Torno a Ministral 3 "
              "3B?");
    EXPECT_EQ(question.buttons, (std::vector<std::pair<std::string, std::string>>{{"yes", "Sì, torna"},
                                                                                  {"no", "No, grazie"}}));
    // A new failure in the same run neither writes nor asks again.
    fs::remove(state_->paths.config_path);
    // With the file just removed, a second save would bring it back, so its absence proves that
    // nothing was written.
    gpu_failure_persist(handle_);
    // Something that must not happen cannot be waited for, so the user thread gets time for about
    // a hundred polls.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_FALSE(fs::exists(state_->paths.config_path));
}

TEST_F(GpuFailureTest, ServerDyingOnTheGpuWithTheLargeModelEndsInTheSwitch) {
    answer_ = "yes";
    // Set before the server starts, because the fault strikes during the start itself.
    set_scenario({{"die_on_gpu_start", true}});
    serve_the_large_model_with_gpu_allowed();
    auto endpoint = llm::ensure_server(state_->llm, platform);
    // The start succeeds although the first process died, since the server is tried again without
    // the GPU. The flag checked next is therefore set by the server code and not by the test.
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    ASSERT_TRUE(state_->llm.gpu_failed_run.load()) << "the start fell back to the processor";

    gpu_failure_persist(handle_);
    EXPECT_TRUE(file_says_gpu_failed());
    ASSERT_TRUE(wait_until([&] { return last_bubble().is_object() && last_bubble()["text"] == "Fatto: ora uso Ministral 3 3B."; }));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_GE(asked()[0].at, 6s);
    EXPECT_TRUE(logged(LogLevel::Info, "cambio di modello: spengo llama-server"));
    // The slot is shared with the threads that start and stop the server, so it is read under its
    // mutex. Empty means the old process is gone and none has been started for the new model yet.
    std::lock_guard lock(state_->llm.slot_mutex);
    EXPECT_FALSE(state_->llm.slot.has_value()) << "the next request starts on the small model";
}

// Started with GPU layers on a machine whose llama-server found no usable GPU:
// a request that times out is a slow processor, and nothing is remembered.
TEST_F(GpuFailureTest, AStallOfAServerWithoutGpuLayersSavesNothing) {
    set_scenario({{"no_usable_gpu", true}});
    serve_the_large_model_with_gpu_allowed();
    auto endpoint = llm::ensure_server(state_->llm, platform);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    set_scenario({{"hang", true}});
    auto answer = llm::chat_completion(*endpoint, R"({"messages":[{"role":"user","content":"ciao"}]})", 1s);
    ASSERT_FALSE(answer.has_value());
    ASSERT_EQ(answer.error().kind, llm::LlmErrorKind::Timeout);
    // The stall is handled, yet the run is not marked as a GPU failure. That is the difference
    // from a server that really had layers on the GPU.
    EXPECT_TRUE(llm::handle_request_stall(state_->llm, answer.error()));

    gpu_failure_persist(handle_);
    EXPECT_FALSE(state_->llm.gpu_failed_run.load());
    EXPECT_FALSE(core::copy_settings(*state_).llm.gpu_failed);
    EXPECT_FALSE(file_says_gpu_failed());
    EXPECT_FALSE(logged(LogLevel::Warn, "llama-server su GPU bloccato: d'ora in poi uso la CPU"));
    // 10 s is past the 6 s delay, so a question that had been scheduled would be due by now.
    clock->advance(10s);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(asked().empty());
}

TEST_F(GpuFailureTest, EnglishQuestion) {
    ScopedUiLanguage english(UiLanguage::English);
    set_ui_language(UiLanguage::English);
    // The language is already English here, because the question and its buttons are worded from
    // the language in force.
    state_with(settings::MODEL_TABLE[1]);
    gpu_failure_persist(handle_);
    ASSERT_TRUE(wait_until([&] { return asked().size() == 1; }));
    EXPECT_EQ(asked()[0].text,
              "The graphics card doesn't work with my big brain: on the processor I'm slow. Switch back to Ministral 3 "
              "3B?");
    // Only the labels are translated. The ids stay "yes" and "no", so an answer is understood the
    // same way in both languages.
    EXPECT_EQ(asked()[0].buttons, (std::vector<std::pair<std::string, std::string>>{{"yes", "Yes, switch back"},
                                                                                    {"no", "No, thanks"}}));
}

TEST_F(GpuFailureTest, NoQuestionForTheSmallOrACustomModelOrAWorkingGpu) {
    state_with(settings::MODEL_TABLE[0]);
    gpu_failure_persist(handle_);
    // The failure is remembered for the small model as well; only the question is left out, as
    // there is nothing smaller to go back to.
    EXPECT_TRUE(file_says_gpu_failed());
    core::clear_app_state_for_tests();

    settings::Config custom;
    // A model outside the table: the failure is again kept in the settings, with no question.
    custom.model = served_model();
    register_state(custom)->llm.gpu_failed_run = true;
    gpu_failure_persist(handle_);
    EXPECT_TRUE(core::copy_settings(*state_).llm.gpu_failed);
    core::clear_app_state_for_tests();

    // The parts above saved their settings in this same folder. Without the removal, the check
    // that no file exists would fail on their leftovers.
    fs::remove(dir / "data" / "config.json");
    settings::Config large;
    large.model = settings::model_config_from_spec(settings::MODEL_TABLE[1]);
    register_state(large);  // the GPU did not fail
    gpu_failure_persist(handle_);
    EXPECT_FALSE(core::copy_settings(*state_).llm.gpu_failed);
    EXPECT_FALSE(fs::exists(state_->paths.config_path));

    clock->advance(10s);
    std::this_thread::sleep_for(200ms);
    // One check for all three parts, since asked_ collects over the whole test.
    EXPECT_TRUE(asked().empty());
}

TEST_F(GpuFailureTest, YesWithTheSmallModelPresentSwitchesAtOnce) {
    answer_ = "yes";
    state_with(settings::MODEL_TABLE[1]);
    // With the file already in place at its full size, the answer leads straight to the switch,
    // with no download in between.
    sparse_file(std::string(settings::MODEL_TABLE[0].file_name), settings::MODEL_TABLE[0].size);
    gpu_failure_persist(handle_);
    ASSERT_TRUE(wait_until([&] { return last_bubble().is_object() && last_bubble()["text"] == "Fatto: ora uso Ministral 3 3B."; }));
    EXPECT_EQ(last_bubble()["mood"], "success");
    EXPECT_EQ(last_bubble()["ttl_ms"], 5000);
    EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(settings::MODEL_TABLE[0]));
    // Switching the model does not forget the failure; the GPU stays marked as failed in the
    // settings.
    EXPECT_TRUE(core::copy_settings(*state_).llm.gpu_failed);
}

TEST_F(GpuFailureTest, YesWithoutTheSmallModelStartsItsDownload) {
    answer_ = "yes";
    state_with(settings::MODEL_TABLE[1]);
    gpu_failure_persist(handle_);
    ASSERT_TRUE(wait_until([&] {
        // The download's state is filled in by another thread, so each poll takes its lock, and
        // the model is compared only once a value exists.
        std::lock_guard lock(state_->download.mutex);
        return state_->download.value && state_->download.value->model == settings::model_config_from_spec(settings::MODEL_TABLE[0]);
    }));
    EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(settings::MODEL_TABLE[1])) << "switched only when done";
    {
        std::lock_guard lock(state_->download.mutex);
        state_->download.value->task->cancel();  // no machine here reaches the hub
    }
    // The cancelled download ends on its own thread, so the test waits for it and does not let it
    // run on into the teardown.
    wait_for_no_download();
}

TEST_F(GpuFailureTest, SaveFailureStillAsksOnce) {
    state_with(settings::MODEL_TABLE[1]);
    // Turns the config path into a folder with something in it. A file can be neither written
    // there nor renamed over it, so the save is sure to fail.
    fs::create_directories(state_->paths.config_path / "blocked");
    gpu_failure_persist(handle_);
    // The setting in memory changes even though the disk refused it, so the rest of the run still
    // knows about the failure.
    EXPECT_TRUE(core::copy_settings(*state_).llm.gpu_failed);
    EXPECT_TRUE(logged(LogLevel::Warn, "Impossibile salvare gpu_failed sul disco."));
    EXPECT_TRUE(logged_starting(LogLevel::Error, "salvataggio di gpu_failed: "));
    ASSERT_TRUE(wait_until([&] { return asked().size() == 1; }));
    // A failed save does not open the way to a second attempt: the question is still asked only
    // once in a run.
    gpu_failure_persist(handle_);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(asked().size(), 1u);
}

TEST_F(GpuFailureTest, AskFailureIsLogged) {
    // With the shell refusing to build windows, the question cannot be shown. The failure must end
    // in a warning that carries the reason, as nobody is waiting for a result.
    shell->refuse_builds(1000, false);
    state_with(settings::MODEL_TABLE[1]);
    gpu_failure_persist(handle_);
    ASSERT_TRUE(wait_until([&] {
        return logged_starting(LogLevel::Warn, "proposta del ritorno al 3B non mostrata: finestra della domanda non aperta: ");
    }));
}

}  // namespace
}  // namespace brivo::model_download
