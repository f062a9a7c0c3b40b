// The welcome and model commands' world: the command tests' pet on fakes, a
// registered application state with a real models folder, the fake platform's
// hardware and volume facts, and a download record the test plants.
#pragma once

#include "commands/welcome/hardware_report.h"
#include "model_download/model_download.h"
#include "unit/commands/commands_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace brivo::commands::testing {

inline const settings::ModelSpec& small_entry() { return settings::MODEL_TABLE[0]; }
inline const settings::ModelSpec& big_entry() { return settings::MODEL_TABLE[1]; }

class WelcomeFixture : public CommandsFixture {
protected:
    WelcomeFixture() {
        handle_ = std::make_shared<pet::PetApp>(app);
        core::clear_app_state_for_tests();
    }
    ~WelcomeFixture() override {
        stop_download();
        core::clear_app_state_for_tests();
    }

    // Registers a state with `settings` (also written to config.json) on a
    // computer whose start-up probe found `memory` bytes.
    std::shared_ptr<core::AppState> register_state(const settings::Config& settings, std::uint64_t memory = 16ull << 30,
                                                  const std::function<void(core::AppStateSetup&)>& adjust = {}) {
        core::AppStateSetup setup;
        setup.paths.data_dir = dir / "data";
        setup.paths.config_path = dir / "data" / "config.json";
        setup.paths.models_dir = dir / "data" / "models";
        setup.paths.resources_dir = dir / "resources";
        std::filesystem::create_directories(setup.paths.models_dir);
        setup.config = settings;
        setup.hardware.total_ram = memory;
        setup.machine_id = kThisMachine;
        if (adjust) adjust(setup);
        state_ = std::make_shared<core::AppState>(std::move(setup));
        core::register_app_state(state_);
        platform.update([&](desktop::FakeScript& s) { s.hardware.total_ram = memory; });
        return state_;
    }

    // A sparse file of `size` bytes in the models folder.
    std::filesystem::path sparse_file(const std::string& name, std::uint64_t size) {
        const auto path = state_->paths.models_dir / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path;
    }
    void write_model_file(const std::string& name, const std::string& text) {
        std::ofstream(state_->paths.models_dir / name, std::ios::binary) << text;
    }

    // Plants a download record for `sha256` and gives its cancel flag.
    std::shared_ptr<CancelFlag> plant_download(const std::string& sha256, std::uint64_t done = 0,
                                               std::uint64_t total = 0) {
        auto record = std::make_shared<core::DownloadRecord>();
        record->model.sha256 = sha256;
        record->model.file_name = "planted.gguf";
        record->done = done;
        record->total = total;
        record->task = std::make_shared<CancelFlag>();
        std::lock_guard lock(state_->download.mutex);
        state_->download.value = record;
        return record->task;
    }
    std::shared_ptr<core::DownloadRecord> download_record() {
        std::lock_guard lock(state_->download.mutex);
        return state_->download.value;
    }
    // Cancels whatever download runs and waits for its task to let the record go.
    void stop_download() {
        if (!state_) return;
        for (int i = 0; i < 3000; ++i) {
            std::shared_ptr<core::DownloadRecord> record = download_record();
            if (!record) return;
            if (record->task) record->task->cancel();
            if (record->model.file_name == "planted.gguf") {
                std::lock_guard lock(state_->download.mutex);
                state_->download.value.reset();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    nlohmann::json report() {
        auto built = commands::build_hardware_report(app, *state_);
        EXPECT_TRUE(built.has_value());
        return nlohmann::json::parse(hardware_report_json(*built).dump());
    }

    // A call of a command with its arguments.
    core::CommandResult call(core::CommandResult (*body)(const core::PetHandle&, core::AppState&, const core::CommandCall&),
                            std::string_view command, const nlohmann::json& args) {
        return body(handle_, *state_, core::CommandCall{command, args, "welcome"});
    }

    std::shared_ptr<const pet::PetApp> handle_;
    std::shared_ptr<core::AppState> state_;
};

}  // namespace brivo::commands::testing
