// Helpers shared by the start-up tests: a log capture that keeps each line as
// "LEVEL target message", and a model file that counts as downloaded.
#pragma once

#include "common/log.h"
#include "settings/model_table.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::app::testing {

class LogLines {
public:
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that mention `text`.
    std::vector<std::string> about(std::string_view text) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool has(std::string_view text) { return !about(text).empty(); }

private:
    static const char* word(LogLevel level) {
        switch (level) {
            case LogLevel::Error: return "ERROR";
            case LogLevel::Warn: return "WARN";
            case LogLevel::Info: return "INFO";
            case LogLevel::Debug: return "DEBUG";
            case LogLevel::Trace: return "TRACE";
        }
        return "?";
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    ScopedLogCapture capture_{[this](LogLevel level, std::string_view target, std::string_view message) {
        std::lock_guard lock(mutex_);
        lines_.push_back(fmt::format("{} {} {}", word(level), target, message));
    }};
};

// A sparse file of the model's exact size, which is what counts as downloaded.
inline void place_model(const std::filesystem::path& models, const settings::ModelSpec& spec) {
    std::filesystem::create_directories(models);
    std::ofstream(models / spec.file_name).close();
    std::filesystem::resize_file(models / spec.file_name, spec.size);
}

}  // namespace brivo::app::testing
