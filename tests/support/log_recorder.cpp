/*
 * Copies captured log lines into a list guarded by a mutex; readers get a copy too, so they filter
 * without holding the lock.
 */
#include "support/log_recorder.h"

namespace brivo::testing {

// capture_ is declared last, so mutex_ and lines_ exist before it and outlive it.
LogRecorder::LogRecorder()
    : capture_([this](LogLevel level, std::string_view target, std::string_view message) {
          std::lock_guard lock(mutex_);
          lines_.push_back(LogLine{level, std::string(target), std::string(message)});
      }) {}

std::vector<LogLine> LogRecorder::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogRecorder::messages(LogLevel level, std::string_view target) const {
    std::vector<std::string> found;
    for (const LogLine& line : lines()) {
        if (line.level == level && line.target == target) found.push_back(line.message);
    }
    return found;
}

}  // namespace brivo::testing
