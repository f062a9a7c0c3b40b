/*
 * Turns a page's line into a log line that stays on one row. The level arrives at write_page_log
 * already decoded by page_log_level, which gives no value outside 1 to 5, so the caller must
 * handle that case first.
 */
#include "shell/page_log.h"

#include <fmt/core.h>

namespace brivo::shell {

std::optional<LogLevel> page_log_level(std::uint32_t level) {
    switch (level) {
        case 1: return LogLevel::Trace;
        case 2: return LogLevel::Debug;
        case 3: return LogLevel::Info;
        case 4: return LogLevel::Warn;
        case 5: return LogLevel::Error;
        default: return std::nullopt;
    }
}

std::string escape_page_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\u{:04x}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string page_log_target(std::string_view location) {
    if (location.empty() || location.size() > 64) return "webview";
    for (const char c : location) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.' || c == ':';
        if (!ok) return "webview";
    }
    return std::string(location);
}

void write_page_log(LogLevel level, std::string_view location, std::string_view text) {
    const std::string target = page_log_target(location);
    // The level is tested against the cleaned target, and the text is escaped only when the line
    // will be written.
    if (log_enabled(level, target)) log_write(level, target, escape_page_text(text));
}

}  // namespace brivo::shell
