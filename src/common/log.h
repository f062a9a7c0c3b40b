// The program's log: "[date][time][LEVEL][target] message" lines in one file
// "brivo.log" in the logs folder, rotated at 2 MiB under dated names, five kept.
// Targets are module paths ("brivo_lib::store"); the level of the program's own
// targets (brivo_lib and below) comes from BRIVO_LOG, every other target logs info.
#pragma once

#include "common/error.h"
#include "common/time.h"

#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brivo::inline common {

enum class LogLevel { Error = 1, Warn, Info, Debug, Trace };

// The level BRIVO_LOG names ("off", "error" ... "trace", any ASCII case, no
// trimming); nullopt for "off"; Info for unset or any other text.
std::optional<LogLevel> level_from_env_text(const char* text);

struct LogOptions {
    std::filesystem::path folder{};       // the logs folder
    std::string base_name = "brivo";      // the facility adds ".log"
    std::uint64_t max_bytes = 2097152;    // rotate before a write past this size
    int kept_files = 5;                   // dated files kept beside the current one
    const char* env_level = nullptr;      // BRIVO_LOG's value (read by install_log when null)
    bool also_stderr = false;             // echo lines to standard error
    std::function<LocalDateTime()> now{}; // clock of stamps and dated names (local_now when empty)
};

// Installs the log file. Before install (and in tests) lines go to standard error
// only when BRIVO_LOG_STDERR is set, and always to an installed capture.
IoResult<void> install_log(const LogOptions& options);
void shutdown_log();

bool log_enabled(LogLevel level, std::string_view target);
void log_write(LogLevel level, std::string_view target, std::string_view message);

// Formats one line: "[2026-03-14][09:05:07][INFO][brivo_lib] message".
std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::string_view date, std::string_view time);

template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (log_enabled(level, target)) {
        log_write(level, target, fmt::format(format, std::forward<Args>(args)...));
    }
}
template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(LogLevel::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(LogLevel::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(LogLevel::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(LogLevel::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(LogLevel::Trace, target, f, std::forward<Args>(a)...);
}

// Tests: every line logged while the guard lives is also handed to `sink`
// (level, target, message), whatever the installed levels; captures nest.
class ScopedLogCapture {
public:
    using Sink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;
    explicit ScopedLogCapture(Sink sink);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

private:
    std::uint64_t id_;
};

}  // namespace brivo::common
