// Every log line written while a recorder lives, for tests that check what a
// module logged.
#pragma once

#include "common/log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::testing {

struct LogLine {
    LogLevel level;
    std::string target;
    std::string message;
};

class LogRecorder {
public:
    LogRecorder();
    std::vector<LogLine> lines() const;
    // The messages logged under `target` at `level`, in order.
    std::vector<std::string> messages(LogLevel level, std::string_view target) const;

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    ScopedLogCapture capture_;
};

}  // namespace brivo::testing
