/*
 * Goes through a program's captured standard error line by line and collects the lines that fixed
 * text patterns mark as unwanted.
 */
#include "support/stderr_reports.h"

#include <string_view>

namespace brivo::e2e {

namespace {

// The tray library's report of finding the host before its bus connection.
bool is_tray_library_race(std::string_view line) {
    return line.find("GLib-GIO-CRITICAL") != std::string_view::npos &&
           line.ends_with("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed");
}

// The sanitizer checks come first, so no exemption below can hide such a report, even on a web
// process's line.
bool is_unexpected(std::string_view line) {
    if (line.find("Sanitizer") != std::string_view::npos) return true;
    if (line.find("runtime error") != std::string_view::npos) return true;
    if (is_tray_library_race(line)) return false;
    return line.find("CRITICAL") != std::string_view::npos && !line.starts_with("(WebKitWebProcess:");
}

}  // namespace

std::string unexpected_reports(const std::string& stderr_text) {
    std::string found;
    std::size_t start = 0;
    while (start < stderr_text.size()) {
        std::size_t end = stderr_text.find('\n', start);
        // A last line without a newline is still examined; start then passes the size and the loop
        // ends.
        if (end == std::string::npos) end = stderr_text.size();
        const std::string_view line(stderr_text.data() + start, end - start);
        if (is_unexpected(line)) found.append(line).append("\n");
        start = end + 1;
    }
    return found;
}

}  // namespace brivo::e2e
