/*
 * Reports a fatal start-up failure through several channels and then ends the process.
 * write_startup_error raises the flag, logs, writes the file and only then shows the dialog,
 * because the dialog blocks until the user closes it and the other traces must exist by then.
 */
#include "app/startup_error.h"

#include "app/process_end.h"
#include "common/files.h"
#include "common/log.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>

namespace brivo::app {

namespace fs = std::filesystem;

namespace {
// Atomic so that another thread can read it while the dialog is open. Nothing sets it back to
// false.
std::atomic<bool> failing{false};
}  // namespace

IoResult<void> write_startup_error_file(const fs::path& folder, std::string_view message) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(IoError::from_errno(error.value()));
    std::string content(message);
    content += '\n';
    return write_file(folder / STARTUP_ERROR_FILE, content, true);
}

void show_error_dialog(std::string_view title, std::string_view message) {
    const std::string line = std::string(title) + ": " + std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (!gtk_init_check(nullptr, nullptr)) return;  // no display: standard error is the only trace
    // A string_view need not end in a null byte, which "%s" requires.
    const std::string text(message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The loop below handles the pending events so that the dialog leaves the screen before the
    // caller goes on.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

void write_startup_error(const std::optional<fs::path>& folder, std::string_view message) {
    failing.store(true);
    log_error("brivo_lib", "{}", message);
    // The result is dropped so that an unwritable folder does not keep the dialog from showing.
    if (folder) (void)write_startup_error_file(*folder, message);
    show_error_dialog("Brivo", message);
    end_process(1);
}

bool startup_failing() { return failing.load(); }

}  // namespace brivo::app
