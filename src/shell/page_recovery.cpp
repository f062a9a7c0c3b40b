// Web processes that end. WebKit tells the view ("web-process-terminated") when the
// process drawing its page crashed, outgrew its memory limit or was ended through
// the API; the window then shows its last picture and answers nothing. Each window
// logs the death and loads its page again, as when it first showed; the program's
// own state lives on the native side, so nothing saved is lost. A page that keeps
// dying is not reloaded for ever (page_deaths.h): its window closes, and the pet's
// window first tries once more drawing without GL. A window closed so is built again
// when next needed (the bubble for its next line, the chat bar and the ask card when
// they next open), without GL when its page drew with it; its page's earlier deaths
// still count.
#include "shell/internal/shell_state.h"

#include "common/log.h"

#include <string>

namespace brivo::shell::detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crash";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "limite di memoria superato";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminato dal programma";
    }
    return "motivo sconosciuto";
}

// The answer runs on a later loop turn, outside WebKit's signal, and only on the
// window that heard the death (a window closed meanwhile, or opened again under the
// same label, is left alone).
struct PendingAnswer {
    std::string label;
    GtkWindow* window = nullptr;  // identity only
    DeathAnswer answer = DeathAnswer::Reload;
};

gboolean run_answer(gpointer data) {
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    ShellWindow* window = find_window(pending->label);
    if (window == nullptr || window->window != pending->window) return G_SOURCE_REMOVE;
    switch (pending->answer) {
        case DeathAnswer::ReloadWithoutGl:
            draw_without_gl(*window);
            [[fallthrough]];
        case DeathAnswer::Reload:
            webkit_web_view_reload(window->view);
            break;
        case DeathAnswer::Close:
            if (window->gl_compositing) state().closed_drawing_with_gl.insert(window->label);
            gtk_widget_destroy(GTK_WIDGET(window->window));
            break;
        case DeathAnswer::GiveUp:
            gtk_widget_destroy(GTK_WIDGET(window->window));
            break;
    }
    return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    // Nothing listens in a dead page; a drop held for it waits for the new one. A drag
    // over it goes on: the page's hover went with the page, but a drop whose data is
    // on its way is finished and held like any other.
    window.listening.clear();
    window.drop.active = false;

    auto& deaths = state().deaths;
    const DeathAnswer answer =
        deaths.answer(window.label, std::chrono::steady_clock::now(), window.pet, window.gl_compositing);
    const std::string_view why = reason_text(reason);
    const std::size_t count = deaths.recent_deaths(window.label);
    switch (answer) {
        case DeathAnswer::Reload:
            log_warn(kLog, "pagina di {} terminata ({}): la ricarico", window.label, why);
            break;
        case DeathAnswer::ReloadWithoutGl:
            log_warn(kLog, "pagina di {} terminata ({}), {} volte in {} minuti: la ricarico disegnando senza GL",
                     window.label, why, count, kDeathSpan.count());
            break;
        case DeathAnswer::Close:
            log_warn(kLog, "pagina di {} terminata ({}), {} volte in {} minuti: chiudo la finestra", window.label,
                     why, count, kDeathSpan.count());
            break;
        case DeathAnswer::GiveUp:
            log_error(kLog, "pagina di {} terminata ({}) anche senza GL: Brivo va avanti senza la sua finestra",
                      window.label, why);
            break;
    }
    g_idle_add(run_answer, new PendingAnswer{window.label, window.window, answer});
}

}  // namespace

void draw_without_gl(ShellWindow& window) {
    window.gl_compositing = false;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void connect_page_recovery(ShellWindow& window) {
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

}  // namespace brivo::shell::detail
