// The one way out for a failure before any window exists: the message goes to the
// log (when logging runs), to "brivo-errore-avvio.txt" in the error-file folder
// (when one is given), to standard error, and to a modal dialog when a display
// exists; then the process ends with status 1.
#pragma once

#include "common/error.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace brivo::app {

inline constexpr const char* STARTUP_ERROR_FILE = "brivo-errore-avvio.txt";

// Creates `folder` (with parents) and writes the message and one line feed to the
// error file there, replacing an older one.
IoResult<void> write_startup_error_file(const std::filesystem::path& folder, std::string_view message);

// "{title}: {message}" on standard error, then a GTK message dialog with one OK
// button when a display can be opened (the text is passed as data, never as
// markup). Returns when the dialog is closed.
void show_error_dialog(std::string_view title, std::string_view message);

[[noreturn]] void write_startup_error(const std::optional<std::filesystem::path>& folder, std::string_view message);

// True once write_startup_error has begun: the run ends with status 1.
bool startup_failing();

}  // namespace brivo::app
