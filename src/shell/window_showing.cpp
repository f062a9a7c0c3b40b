// Showing and hiding windows by the program's word. A window whose page must draw
// its first picture before it shows (the pet's: before its first pose the skin's
// parts would all show at once) waits, when asked to show, until its page listens
// for the event it names; a page that never gets there is shown after a few
// seconds all the same, with a warning, so a slow page cannot hide the pet for good.
#include "shell/internal/facilities.h"
#include "shell/internal/shell_state.h"

#include "common/log.h"

namespace brivo::shell::detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";
constexpr guint kReadyLimitSeconds = 10;

void stop_limit(ShellWindow& window) {
    if (window.show_limit_source != 0) g_source_remove(window.show_limit_source);
    window.show_limit_source = 0;
}

void show_now(ShellWindow& window) {
    stop_limit(window);
    window.show_waiting = false;
    gtk_widget_show(GTK_WIDGET(window.window));
}

gboolean ready_limit_passed(gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    window.show_limit_source = 0;
    log_warn(kLog, "la pagina di {} non ha ancora disegnato dopo {} s: mostro la finestra", window.label,
             kReadyLimitSeconds);
    show_now(window);
    return G_SOURCE_REMOVE;
}

}  // namespace

void show_when_ready(ShellWindow& window) {
    // A window on the screen already stays there, whatever its page does now.
    if (window.shown_after_event.empty() || window.listening.contains(window.shown_after_event) ||
        gtk_widget_get_visible(GTK_WIDGET(window.window))) {
        show_now(window);
        return;
    }
    if (window.show_waiting) return;
    window.show_waiting = true;
    window.show_limit_source = g_timeout_add_seconds(kReadyLimitSeconds, ready_limit_passed, &window);
    log_debug(kLog, "{} si mostra quando la sua pagina ha disegnato", window.label);
}

void hide_now(ShellWindow& window) {
    stop_limit(window);
    window.show_waiting = false;
    gtk_widget_hide(GTK_WIDGET(window.window));
}

void page_began_listening(ShellWindow& window, const std::string& event) {
    window.listening.insert(event);
    if (window.show_waiting && event == window.shown_after_event) show_now(window);
    if (event == "brivo://drag-drop") tell_held_drop(window);
}

}  // namespace brivo::shell::detail
