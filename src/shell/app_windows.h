// Windows opened on demand (welcome, reminders with notes, settings, PDF tools):
// brought to the front when they exist, created otherwise. The settings window hides
// at its first close request and goes once its page has saved what was pending
// (after 5 s at most), so an edit typed just before closing is not lost.
//
// Call from a worker thread: the window work runs on the main thread and is awaited,
// and a label still held by a closing window is retried 40 times 50 ms apart.
#pragma once

#include "common/text.h"
#include "shell/shell.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::shell {

struct WindowRequest {
    std::string label;
    std::string page;   // relative to the page root, may carry "#fragment"
    std::string title;  // already in the interface language
    double width = 0;   // inner size, points
    double height = 0;
    double min_width = 0;
    double min_height = 0;
};

ShellResult<void> open_app_window(const WindowRequest& request);

// The table's requests, titled in the interface language of the moment.
WindowRequest welcome_window_request();
WindowRequest reminders_window_request(bool on_notes);
WindowRequest settings_window_request();
WindowRequest pdftools_window_request();

ShellResult<void> open_welcome_window();
ShellResult<void> open_reminders_window();

// The tray's window items. A failure is logged ("finestra {}: {}") and returned; the
// caller tells the user (error sound and bubble).
enum class ToolWindow { Reminders, Notes, PdfTools, Settings };
ShellResult<void> open_tool_window(ToolWindow item);

// Before a quit: the settings page, when its window exists, saves what was typed
// and not yet saved, as at its window's close. `then` runs once on the main thread
// when the page's saves have been answered, at once without a settings window, and
// after `limit` at most (a page that does not answer). Main thread only.
void flush_settings_page(std::chrono::milliseconds limit, std::function<void()> then);

// The title pair of a window of the table (welcome, reminders, settings, pdftools).
std::optional<TextPair> app_window_title(std::string_view label);

}  // namespace brivo::shell
