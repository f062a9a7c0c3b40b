// The model flow's world: the command tests' pet on fakes and application state,
// a real models folder, the stand-in file server on 127.0.0.1 serving a small
// "model", and the bubble lines the pet showed.
#pragma once

#include "common/files.h"
#include "model_download/model_download.h"
#include "pet_state/pet_app.h"
#include "support/child_process.h"
#include "unit/commands/commands_fixture.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace brivo::model_download::testing {

// The constructor starts the file server and the destructor takes it down, so each test has a
// server and a served file of its own. Call register_state before any helper that reads state_,
// such as sparse_file or download_running: until then state_ is null.
class ModelFlowFixture : public commands::testing::CommandsFixture {
protected:
    ModelFlowFixture() {
        scenario_path_ = dir / "scenario.json";
        set_scenario(nlohmann::json::object());
        ::setenv("BRIVO_FAKE_LLM_SCENARIO", scenario_path_.c_str(), 1);
        content_.resize(100000);
        // The bytes follow from the index alone, so the file and its hash are the same in each
        // run. For i = 1, 7919 >> 3 is 989, and the cast keeps its low byte, 221.
        for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>((i * 7919) >> 3);
        const auto file = dir.write("served/model.bin", content_);
        server_ = brivo::testing::spawn_quietly({LLAMA_STAND_IN_PATH, "--brivo-serve-file", file.string(), "--port",
                                                 "0", "--port-file", (dir / "served/port").string()});
        // The server is started with port 0 and writes the port it got to this file, so the test
        // has to wait for the number before it can build a URL.
        port_ = brivo::testing::wait_for_number_file(dir / "served/port");
        handle_ = std::make_shared<pet::PetApp>(app);
        core::clear_app_state_for_tests();
    }
    ~ModelFlowFixture() override {
        // A download still running uses the state and the server, so it gets up to 30 s to end
        // before either is taken away. Tests that registered no state have nothing to wait for.
        if (state_) wait_for_no_download();
        core::clear_app_state_for_tests();
        ::unsetenv("BRIVO_FAKE_LLM_SCENARIO");
        // The check matters: with the initial -1, kill would signal every process the user may
        // signal. The waitpid afterwards reaps the child, so no zombie stays behind.
        if (server_ > 0) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
        }
    }

    // Registers a state whose settings are `settings` (written to config.json) and
    // whose computer has `memory` bytes.
    std::shared_ptr<core::AppState> register_state(const settings::Config& settings, std::uint64_t memory = 16ull << 30,
                                                  const std::function<void(core::AppStateSetup&)>& adjust = {}) {
        core::AppStateSetup setup;
        setup.paths.data_dir = dir / "data";
        setup.paths.config_path = dir / "data" / "config.json";
        setup.paths.models_dir = dir / "data" / "models";
        std::filesystem::create_directories(setup.paths.models_dir);
        setup.config = settings;
        setup.hardware.total_ram = memory;
        setup.machine_id = kThisMachine;
        // Runs after the defaults and before the state is built, so a test can replace any of the
        // values set above.
        if (adjust) adjust(setup);
        state_ = std::make_shared<core::AppState>(std::move(setup));
        core::register_app_state(state_);
        return state_;
    }

    // The JSON goes to a temporary file that is then renamed over the old one, so a process
    // reading the scenario meanwhile sees the old text or the new one, not half of it.
    void set_scenario(const nlohmann::json& scenario) {
        const auto temp = scenario_path_.string() + ".tmp";
        std::ofstream(temp) << scenario.dump();
        std::filesystem::rename(temp, scenario_path_);
    }

    // The served file as a model section.
    settings::ModelConfig served_model(const std::string& name = "model.gguf") const {
        // Hash and size come from content_, not from the file on disk. A test that changes
        // content_ after the constructor therefore gets a section that no longer matches what is
        // served.
        return settings::ModelConfig{.url = "http://127.0.0.1:" + std::to_string(port_) + "/" + name,
                           .sha256 = sha256_hex(content_),
                           .size = content_.size(),
                           .file_name = name};
    }

    // A sparse file of `size` bytes in the models folder.
    void sparse_file(const std::string& name, std::uint64_t size) {
        // resize_file needs an existing file, so an empty one is created first and then stretched.
        std::ofstream(state_->paths.models_dir / name).close();
        std::filesystem::resize_file(state_->paths.models_dir / name, size);
    }

    // The texts of the bubble lines shown so far, in order.
    std::vector<std::string> bubble_texts() {
        std::vector<std::string> texts;
        for (const auto& line : sent("kessa://say")) texts.push_back(line["text"]);
        return texts;
    }
    bool said_starting(std::string_view prefix) {
        for (const auto& text : bubble_texts())
            if (text.starts_with(prefix)) return true;
        return false;
    }
    bool logged_starting(LogLevel level, std::string_view prefix) {
        for (const auto& text : messages(level))
            if (text.starts_with(prefix)) return true;
        return false;
    }
    nlohmann::json last_bubble() {
        auto lines = sent("kessa://say");
        return lines.empty() ? nlohmann::json() : lines.back();
    }

    // The condition is checked before the deadline, so it runs at least once even with a limit of
    // zero. Time is the real steady clock, not the tests' fake one.
    bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The slot holds a value only while a download is under way; its mutex is taken because the
    // download's thread may be changing it.
    bool download_running() {
        std::lock_guard lock(state_->download.mutex);
        return state_->download.value != nullptr;
    }
    void wait_for_no_download() { wait_until([&] { return !download_running(); }); }

    // Fast retries for tests; the production pauses are 5 to 120 s.
    model_download::ModelTaskOptions quick() {
        model_download::ModelTaskOptions options;
        options.retry_delays.assign(5, std::chrono::milliseconds(1));
        // The 100000-byte file spans six whole intervals of 16384 bytes (98304) and a remainder,
        // so syncs in mid-download can be tested with it.
        options.download.sync_interval = 16384;
        return options;
    }

    std::string content_;
    std::filesystem::path scenario_path_;
    pid_t server_ = -1;
    long port_ = 0;
    std::shared_ptr<const pet::PetApp> handle_;
    std::shared_ptr<core::AppState> state_;
};

}  // namespace brivo::model_download::testing
