// The tidy-up tests' world: the command fixture's pet on fakes and temporary
// archive, plus an application state whose language-model server is the test
// build's stand-in llama-server (a model file of the configured size in
// "models"), a Desktop folder, a folder of dropped documents, and the stand-in's
// scenario file and request record.
#pragma once

#include "common/runtime.h"
#include "llm/server.h"
#include "model_download/model_download.h"
#include "support/stand_in_state.h"
#include "tidy/drop_flow.h"
#include "unit/commands/commands_fixture.h"
#include "unit/extract/engine_folder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace brivo::tidy::testing {

class TidyFixture : public commands::testing::CommandsFixture {
protected:
    TidyFixture() {
        std::filesystem::create_directories(dir / "Desktop");
        std::filesystem::create_directories(dir / "in");
        platform.update([this](desktop::FakeScript& s) { s.desktop = dir / "Desktop"; });
        config.model.file_name = "model.gguf";
        config.model.size = brivo::testing::kStandInModelSize;
        // A download started by the model-missing notice is refused at once, never
        // reaching the network.
        config.model.url = "http://127.0.0.1:9/model.gguf";
        config.llm.gpu = settings::GpuMode::Off;
        config.ocr.enabled = false;
        set_scenario(nlohmann::json::object());
        ::setenv("BRIVO_FAKE_LLM_SCENARIO", (dir / "scenario.json").c_str(), 1);
        ::setenv("BRIVO_FAKE_LLM_RECORD", (dir / "record.jsonl").c_str(), 1);
    }
    ~TidyFixture() override {
        if (state_) {
            cancel_download();
            llm::stop_server(state_->llm);
        }
        core::clear_app_state_for_tests();
        ::unsetenv("BRIVO_FAKE_LLM_SCENARIO");
        ::unsetenv("BRIVO_FAKE_LLM_RECORD");
    }

    // The state (built on first use) with the stand-in as its server.
    core::AppState& state(bool with_archive = true) {
        if (!state_) {
            core::AppStateSetup setup = brivo::testing::stand_in_state_setup(dir.path(), config, LLAMA_STAND_IN_PATH);
            setup.paths.pdf_engine_dir = brivo::testing::engine_folder();
            if (with_archive) setup.store = store;
            setup.machine_id = kThisMachine;
            state_ = std::make_shared<core::AppState>(std::move(setup));
            state_->llm.readiness_timeout = std::chrono::seconds(20);
            // The model notices and the GPU memory find the state where the program keeps it.
            core::register_app_state(state_);
        }
        return *state_;
    }
    std::shared_ptr<core::AppState> state_handle(bool with_archive = true) {
        state(with_archive);
        return state_;
    }
    // The fixture's pet as a handle the drop task can keep (owned by the fixture).
    std::shared_ptr<const pet::PetApp> pet_handle() { return std::shared_ptr<const pet::PetApp>(std::shared_ptr<void>(), &app); }

    // Stops a model download the notices started and waits until its task is gone.
    void cancel_download() {
        {
            std::lock_guard lock(state_->download.mutex);
            if (state_->download.value && state_->download.value->task) state_->download.value->task->cancel();
        }
        EXPECT_TRUE(wait_until([&] {
            std::lock_guard lock(state_->download.mutex);
            return state_->download.value == nullptr;
        }));
    }

    void set_settings(const std::function<void(settings::Config&)>& change) {
        change(config);
        if (state_) {
            std::lock_guard lock(state_->config.mutex);
            change(state_->config.value);
        }
    }

    void set_scenario(const nlohmann::json& scenario) {
        const auto temp = dir / "scenario.json.tmp";
        std::ofstream(temp) << scenario.dump();
        std::filesystem::rename(temp, dir / "scenario.json");
    }

    // The classification requests the stand-in received, in order.
    std::vector<nlohmann::json> model_requests() {
        std::vector<nlohmann::json> found;
        std::ifstream file(dir / "record.jsonl");
        for (std::string line; std::getline(file, line);) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object() && record.value("event", "") == "request" &&
                record.value("path", "") == "/v1/chat/completions")
                found.push_back(record);
        }
        return found;
    }

    std::filesystem::path document(const std::string& name, const std::string& text) {
        const auto path = dir / "in" / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A text the stand-in files as an invoice, with an optional marker.
    static std::string invoice_text(const std::string& marker = "") {
        return "Fattura n. 12 emessa da Acme Energia del 15/03/2024 per la fornitura di luce. Totale 82,50 euro. " +
               marker;
    }

    static bool wait_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    bool pet_busy() { return fields().busy; }
    // Drops `paths` and waits until the drop task has ended.
    tidy::DropOutcome drop_and_wait(std::vector<std::string> paths) {
        const auto outcome = tidy::take_dropped_files(pet_handle(), state_handle(), std::move(paths), false);
        EXPECT_TRUE(wait_until([&] { return !pet_busy(); }));
        return outcome;
    }
    std::optional<organizer::PendingBatch> pending() {
        std::lock_guard lock(state().pending_batch.mutex);
        return state().pending_batch.value;
    }
    // The texts of the bubble lines shown, in order.
    std::vector<std::string> bubble_texts() {
        std::vector<std::string> texts;
        for (const auto& payload : sent("kessa://say")) texts.push_back(payload.value("text", ""));
        return texts;
    }

    std::shared_ptr<core::AppState> state_;
};

}  // namespace brivo::tidy::testing
