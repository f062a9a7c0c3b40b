// The log file and its rotation under dated names. Not thread-safe: the log
// facility (log.cpp) calls it under its own lock.
#pragma once

#include "common/error.h"
#include "common/time.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brivo::inline common::internal {

struct LogFileConfig {
    std::filesystem::path folder;
    std::string base_name;     // "brivo": current file "brivo.log"
    std::uint64_t max_bytes;   // a write that would pass this size rotates first
    int kept_files;            // dated files kept beside the current one
    std::function<LocalDateTime()> now;
};

// "brivo_2026-03-14_09-05-07.log"
std::string dated_log_name(std::string_view base_name, const LocalDateTime& when);
// True for exactly base_name + "_" + "YYYY-MM-DD_HH-MM-SS" + ".log".
bool is_dated_log_name(std::string_view base_name, std::string_view file_name);

class LogFile {
public:
    static IoResult<std::unique_ptr<LogFile>> open(LogFileConfig config);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends one whole line (with its line feed), rotating first when needed.
    void write(std::string_view line);

private:
    explicit LogFile(LogFileConfig config) : config_(std::move(config)) {}
    std::filesystem::path current_path() const;
    IoResult<void> open_current();
    void rotate();
    void drop_oldest_dated();

    LogFileConfig config_;
    int fd_ = -1;
    std::uint64_t size_ = 0;  // bytes in the current file
};

}  // namespace brivo::common::internal
