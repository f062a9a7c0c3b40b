// Runs the module's server supervision against the stand-in llama-server (the
// test build's tests/support/llama_stand_in) in a throwaway folder: a model file,
// a library folder, the log and pid paths, a scenario file the stand-in rereads
// on every request and a record of everything it received.
#pragma once

#include "common/log.h"
#include "desktop/linux/linux_platform.h"
#include "llm/server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brivo::llm::testing {

std::filesystem::path stand_in_executable();

using brivo::testing::spawn_quietly;
using brivo::testing::wait_for_number_file;

struct LoggedLine {
    LogLevel level;
    std::string message;
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh server state over the stand-in; GPU off unless asked.
    std::unique_ptr<LlmServer> make_server(settings::GpuMode gpu = settings::GpuMode::Off, bool mmap = true, std::uint32_t ctx = 4096);
    void set_scenario(const nlohmann::json& scenario);

    // What the stand-in recorded: events "start" or "request", in order.
    std::vector<nlohmann::json> recorded(const std::string& event) const;
    std::vector<std::string> log_lines(LogLevel level) const;
    bool logged(LogLevel level, const std::string& message) const;
    void clear_logs();

    std::string log_text() const;

    brivo::testing::TempDir dir_;
    desktop::LinuxPlatform platform_;
    std::filesystem::path model_path_, library_dir_, log_path_, pid_path_, scenario_path_, record_path_;

private:
    mutable std::mutex log_mutex_;
    std::vector<LoggedLine> logs_;
    std::unique_ptr<ScopedLogCapture> capture_;
};

}  // namespace brivo::llm::testing
