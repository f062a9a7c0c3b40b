#include "stand_in_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>


namespace brivo::llm::testing {

std::filesystem::path stand_in_executable() { return LLAMA_STAND_IN_PATH; }

void StandInTest::SetUp() {
    model_path_ = dir_.write("models/model.gguf", "GGUF stand-in");
    library_dir_ = dir_ / "lib";
    std::filesystem::create_directories(library_dir_);
    log_path_ = dir_ / "logs/llama-server.log";
    pid_path_ = dir_ / "llama-server.pid";
    scenario_path_ = dir_ / "scenario.json";
    record_path_ = dir_ / "record.jsonl";
    // The scenario file exists before a test can start a server, and an empty object asks for no
    // fault.
    set_scenario(nlohmann::json::object());
    ::setenv("BRIVO_FAKE_LLM_SCENARIO", scenario_path_.c_str(), 1);
    ::setenv("BRIVO_FAKE_LLM_RECORD", record_path_.c_str(), 1);
    // The capture may be called from any thread that logs, hence the lock. The message is only a
    // view, so its text is copied.
    capture_ = std::make_unique<ScopedLogCapture>([this](LogLevel level, std::string_view, std::string_view message) {
        std::lock_guard lock(log_mutex_);
        logs_.push_back({level, std::string(message)});
    });
}

void StandInTest::TearDown() {
    // The callback holds a pointer to this fixture, so the capture ends before anything else is
    // taken down.
    capture_.reset();
    ::unsetenv("BRIVO_FAKE_LLM_SCENARIO");
    ::unsetenv("BRIVO_FAKE_LLM_RECORD");
}

std::unique_ptr<LlmServer> StandInTest::make_server(settings::GpuMode gpu, bool mmap, std::uint32_t ctx) {
    settings::LlmConfig settings;
    settings.gpu = gpu;
    settings.mmap = mmap;
    settings.seed = 1234;
    // Every server made here gets the same log and pid file, so two of them running at once would
    // share both.
    auto server = std::make_unique<LlmServer>(LlmServerSetup{.executable = stand_in_executable(),
                                                             .library_dir = library_dir_,
                                                             .log_file = log_path_,
                                                             .pid_file = pid_path_,
                                                             .settings = settings,
                                                             .model_path = model_path_,
                                                             .ctx_size = ctx});
    server->readiness_timeout = std::chrono::seconds(10);
    return server;
}

void StandInTest::set_scenario(const nlohmann::json& scenario) {
    const std::filesystem::path temp = scenario_path_.string() + ".tmp";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the rename. The rename then swaps the file in one step, and a server rereading it sees the
    // old scenario or the new one, never half of one.
    std::ofstream(temp) << scenario.dump();
    std::filesystem::rename(temp, scenario_path_);
}

std::vector<nlohmann::json> StandInTest::recorded(const std::string& event) const {
    std::vector<nlohmann::json> records;
    std::ifstream file(record_path_);
    for (std::string line; std::getline(file, line);) {
        // Parsing without exceptions turns a broken or half-written line into a discarded value,
        // which is not an object and is skipped. A missing file gives an empty list.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.value("event", "") == event) records.push_back(record);
    }
    return records;
}

std::vector<std::string> StandInTest::log_lines(LogLevel level) const {
    std::lock_guard lock(log_mutex_);
    std::vector<std::string> lines;
    for (const LoggedLine& line : logs_)
        if (line.level == level) lines.push_back(line.message);
    return lines;
}

bool StandInTest::logged(LogLevel level, const std::string& message) const {
    // log_lines takes the lock itself; locking here too would deadlock, as std::mutex is not
    // recursive. The whole message must match, not a part of it.
    for (const std::string& line : log_lines(level))
        if (line == message) return true;
    return false;
}

void StandInTest::clear_logs() {
    std::lock_guard lock(log_mutex_);
    logs_.clear();
}

std::string StandInTest::log_text() const {
    std::ifstream file(log_path_);
    std::stringstream text;
    // If the log file does not exist, nothing is inserted and the result is an empty string.
    text << file.rdbuf();
    return text.str();
}

}  // namespace brivo::llm::testing
