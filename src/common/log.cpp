// The log facility: level filter per target, the installed file, the standard
// error echo and the test captures. Lines reach the file in the order they were
// written, whole, from any thread.
#include "common/log.h"

#include "common/internal/log_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brivo::inline common {
namespace {

// Lies below LogLevel::Error, which is 1, so the comparison in passes() rejects every level
// without a special case for "off".
constexpr int kOff = 0;

struct Capture {
    std::uint64_t id;
    ScopedLogCapture::Sink sink;
};

struct LogState {
    std::mutex mutex;  // guards file, also_stderr and now
    std::unique_ptr<internal::LogFile> file;
    bool also_stderr = false;
    std::function<LocalDateTime()> now;

    // Held while sinks run, so a capture that ends has no call in flight; recursive
    // so that a sink may log.
    std::recursive_mutex capture_mutex;
    std::vector<Capture> captures;
    std::uint64_t next_capture_id = 1;
    // Follows the size of captures so that log_enabled and log_write can skip capture_mutex when
    // no capture exists.
    std::atomic<int> capture_count{0};

    std::atomic<int> own_limit{-1};  // kOff, a LogLevel, or -1 before BRIVO_LOG was read
};

// Never destroyed: threads may still log while the program exits.
LogState& state() {
    static LogState* instance = new LogState;
    return *instance;
}

int limit_of(std::optional<LogLevel> level) {
    return level ? static_cast<int>(*level) : kOff;
}

// The first call after start or after shutdown_log finds -1 and reads BRIVO_LOG. Later calls use
// the stored number, so a change to the variable goes unnoticed until then.
int own_limit() {
    int limit = state().own_limit.load(std::memory_order_relaxed);
    if (limit < 0) {
        limit = limit_of(level_from_env_text(std::getenv("BRIVO_LOG")));
        state().own_limit.store(limit, std::memory_order_relaxed);
    }
    return limit;
}

// The text after the prefix must be empty or start with "::". So "brivo_lib::store" matches, but
// "brivo_library" does not, because "rary" is left over.
bool is_own_target(std::string_view target) {
    constexpr std::string_view own = "brivo_lib";
    if (!target.starts_with(own)) return false;
    std::string_view rest = target.substr(own.size());
    return rest.empty() || rest.starts_with("::");
}

// Higher numbers are more verbose: with a limit of Warn (2), Error (1) passes and Info (3) does
// not. Other targets keep the Info limit even when BRIVO_LOG is "off".
bool passes(LogLevel level, std::string_view target) {
    int limit = is_own_target(target) ? own_limit() : static_cast<int>(LogLevel::Info);
    return static_cast<int>(level) <= limit;
}

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "INFO";
}

// Only `a` is folded, so `b` must already be lower case, as the literals passed below are.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<LogLevel> level_from_env_text(const char* text) {
    if (text == nullptr) return LogLevel::Info;
    std::string_view value(text);
    if (equals_ignoring_ascii_case(value, "off")) return std::nullopt;
    static constexpr std::pair<std::string_view, LogLevel> names[] = {
        {"error", LogLevel::Error}, {"warn", LogLevel::Warn},   {"info", LogLevel::Info},
        {"debug", LogLevel::Debug}, {"trace", LogLevel::Trace},
    };
    for (const auto& [name, level] : names)
        if (equals_ignoring_ascii_case(value, name)) return level;
    return LogLevel::Info;
}

IoResult<void> install_log(const LogOptions& options) {
    auto now = options.now ? options.now : std::function<LocalDateTime()>(local_now);
    // The file is opened before any shared state is touched, so a failure leaves the previous log
    // installed and working.
    auto file = internal::LogFile::open(
        {options.folder, options.base_name, options.max_bytes, options.kept_files, now});
    if (!file) return std::unexpected(file.error());
    const char* env = options.env_level ? options.env_level : std::getenv("BRIVO_LOG");
    LogState& s = state();
    // Limit, file, echo and clock change under one lock. The old LogFile is destroyed here too,
    // when no log_write can be using it.
    std::lock_guard lock(s.mutex);
    s.own_limit.store(limit_of(level_from_env_text(env)), std::memory_order_relaxed);
    s.file = std::move(*file);
    s.also_stderr = options.also_stderr;
    s.now = std::move(now);
    return {};
}

void shutdown_log() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.file.reset();
    s.also_stderr = false;
    s.now = nullptr;
    // Makes the next own_limit() call read BRIVO_LOG again. Captures are not affected by a
    // shutdown.
    s.own_limit.store(-1, std::memory_order_relaxed);
}

bool log_enabled(LogLevel level, std::string_view target) {
    // One capture enables every level, so log_at also formats messages that the filter would drop;
    // log_write then asks passes() again before it writes to the file.
    return state().capture_count.load(std::memory_order_relaxed) > 0 || passes(level, target);
}

std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::string_view date, std::string_view time) {
    return fmt::format("[{}][{}][{}][{}] {}", date, time, level_name(level), target, message);
}

void log_write(LogLevel level, std::string_view target, std::string_view message) {
    LogState& s = state();
    if (passes(level, target)) {
        std::lock_guard lock(s.mutex);
        // The clock is read under the lock, so stamps are taken in the order of the lines. It must
        // not log itself: this mutex is not recursive.
        LocalDateTime when = s.now ? s.now() : local_now();
        // The first 11 characters are the date and its separator; what remains is the time.
        std::string line = format_log_line(level, target, message, format_date(when.date),
                                           format_timestamp(when).substr(11));
        line.push_back('\n');
        if (s.file) s.file->write(line);
        // With a file, the install option decides. Without one, BRIVO_LOG_STDERR is looked up for
        // each line, and its mere presence is enough.
        bool echo = s.file ? s.also_stderr : std::getenv("BRIVO_LOG_STDERR") != nullptr;
        if (echo) std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // The file lock is already released here, so a sink that logs can take it again.
    if (s.capture_count.load(std::memory_order_relaxed) > 0) {
        std::lock_guard lock(s.capture_mutex);
        // A sink must not create or end a capture: its thread would pass the recursive mutex and
        // change the vector during this loop.
        for (const auto& capture : s.captures) capture.sink(level, target, message);
    }
}

ScopedLogCapture::ScopedLogCapture(Sink sink) {
    LogState& s = state();
    std::lock_guard lock(s.capture_mutex);
    // Removal goes by this id and not by position, so captures may end in any order.
    id_ = s.next_capture_id++;
    s.captures.push_back({id_, std::move(sink)});
    s.capture_count.fetch_add(1);
}

ScopedLogCapture::~ScopedLogCapture() {
    LogState& s = state();
    std::lock_guard lock(s.capture_mutex);
    std::erase_if(s.captures, [&](const Capture& c) { return c.id == id_; });
    s.capture_count.fetch_sub(1);
}

}  // namespace brivo::common
