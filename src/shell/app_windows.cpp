/*
 * Opens the program's titled windows and closes the settings window without dropping unsaved
 * edits. An open request runs on the main thread, where it brings forward the window with that
 * label or creates one; a busy label is retried from other threads. Closing settings takes a
 * detour: the first delete event is held back, the window hidden and the page asked to flush, and
 * the flush's callback then closes it for real. A timer and the script's reply both hold the flush
 * state, and whichever comes first ends it.
 */
#include "shell/app_windows.h"

#include "shell/internal/shell_state.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace brivo::shell {

using detail::on_main_result;
using detail::ShellWindow;

namespace {

constexpr const char* kLog = "brivo_lib";
// With kRetryWait this gives up to 41 attempts and 40 waits of 50 ms, about 2 seconds in all.
constexpr int kLabelRetries = 40;
constexpr auto kRetryWait = std::chrono::milliseconds(50);
constexpr auto kSettingsCloseDelay = std::chrono::milliseconds(600);
constexpr auto kSettingsFlushLimit = std::chrono::milliseconds(5000);

constexpr TextPair kWelcomeTitle{"Benvenuto – Brivo", "Welcome – Brivo"};
constexpr TextPair kRemindersTitle{"Scadenze – Brivo", "Reminders – Brivo"};
constexpr TextPair kSettingsTitle{"Impostazioni – Brivo", "Settings – Brivo"};
constexpr TextPair kPdftoolsTitle{"Strumenti PDF – Brivo", "PDF tools – Brivo"};

struct TitledLabel {
    std::string_view label;
    const TextPair* title;
};
// The labels must match those used by the request builders below, since app_window_title looks
// them up here.
constexpr std::array kTitledLabels{
    TitledLabel{"welcome", &kWelcomeTitle},
    TitledLabel{"reminders", &kRemindersTitle},
    TitledLabel{"settings", &kSettingsTitle},
    TitledLabel{"pdftools", &kPdftoolsTitle},
};

WindowRequest request(std::string label, std::string page, const TextPair& title, double w, double h, double min_w,
                      double min_h) {
    return WindowRequest{std::move(label), std::move(page), title.str(), w, h, min_w, min_h};
}

// The settings page's flush: its pending typed edit queued at once, and its
// promise settled once every save queued so far has been answered. `done` runs
// once on the main thread: when the promise settles, when the call fails (an old
// page, a crashed web process: the error's text), or after `limit`.
enum class FlushEnd { Settled, CallFailed, TimedOut };
struct PageFlush {
    std::function<void(FlushEnd, const std::string&)> done;
    guint limit_source = 0;
    bool finished = false;

    // The first ending wins. `finished` is set before `done` runs, so a late reply, a late timer
    // or a nested call does nothing.
    void finish(FlushEnd end, const std::string& error = {}) {
        if (finished) return;
        finished = true;
        // On a timeout the source is removed by the callback's own return value. For the other
        // endings it is removed here, which also releases the timer's reference through
        // drop_page_flush.
        if (limit_source != 0 && end != FlushEnd::TimedOut) g_source_remove(limit_source);
        limit_source = 0;
        done(end, error);
    }
};

gboolean page_flush_timeout(gpointer data) {
    auto& flush = *static_cast<std::shared_ptr<PageFlush>*>(data);
    flush->limit_source = 0;
    flush->finish(FlushEnd::TimedOut);
    return G_SOURCE_REMOVE;
}

void drop_page_flush(gpointer data) { delete static_cast<std::shared_ptr<PageFlush>*>(data); }

void page_flush_answered(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the reference given to the call. It keeps the state alive while finish removes
    // the timer and its reference, and frees it on each return.
    std::unique_ptr<std::shared_ptr<PageFlush>> flush(static_cast<std::shared_ptr<PageFlush>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
        // Copied first, because the message is freed together with the error.
        const std::string text = error->message;
        g_error_free(error);
        (*flush)->finish(FlushEnd::CallFailed, text);
        return;
    }
    (*flush)->finish(FlushEnd::Settled);
}

// The timer and the script call each get their own heap-held shared_ptr, as the C callbacks carry
// only a plain pointer. The timer starts first, so `limit` also covers a page that never answers.
void flush_settings_view(WebKitWebView* view, std::chrono::milliseconds limit,
                         std::function<void(FlushEnd, const std::string&)> done) {
    auto flush = std::make_shared<PageFlush>();
    flush->done = std::move(done);
    flush->limit_source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), page_flush_timeout,
                                             new std::shared_ptr<PageFlush>(flush), drop_page_flush);
    // The await holds back the reply until the page's promise settles. A page without the hook
    // returns null at once, which counts as Settled.
    static constexpr std::string_view kFlush = "return await (window.__kessaFlush ? window.__kessaFlush() : null);";
    webkit_web_view_call_async_javascript_function(view, kFlush.data(), static_cast<gssize>(kFlush.size()), nullptr,
                                                   nullptr, nullptr, nullptr, page_flush_answered,
                                                   new std::shared_ptr<PageFlush>(flush));
}

// The settings window's close: hidden at once, destroyed once the page's flush
// has settled, after 5 s at most. When the call itself fails the window goes
// after the former fixed 600 ms.
struct SettingsClose {
    std::string label;
    GtkWindow* window = nullptr;  // identity only: the window may be gone when the wait ends
    bool finished = false;
};

// Runs on the main thread. A window opened again while its page was saving stays.
void destroy_settings_window(const std::shared_ptr<SettingsClose>& close) {
    if (close->finished) return;
    close->finished = true;
    // Looked up by label, as the stored pointer may be stale. Comparing it with the current window
    // then keeps a newer window under the same label from being closed.
    ShellWindow* current = detail::find_window(close->label);
    if (current == nullptr || current->window != close->window) return;
    // Visible again means try_open showed it during the flush. Clearing close_handled makes its
    // next close flush once more.
    if (gtk_widget_get_visible(GTK_WIDGET(current->window))) {
        current->close_handled = false;
        return;
    }
    // This sends another delete event. close_handled is still true, so on_settings_close returns
    // FALSE and GTK destroys the window.
    gtk_window_close(current->window);
}

gboolean settings_close_timeout(gpointer data) {
    destroy_settings_window(*static_cast<std::shared_ptr<SettingsClose>*>(data));
    return G_SOURCE_REMOVE;
}

void drop_settings_close(gpointer data) { delete static_cast<std::shared_ptr<SettingsClose>*>(data); }

// Returning TRUE stops GTK from destroying the window, whose page must stay alive to answer the
// flush. The second event, sent by destroy_settings_window, passes through.
gboolean on_settings_close(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    if (window->close_handled) return FALSE;
    window->close_handled = true;
    gtk_widget_hide(GTK_WIDGET(window->window));
    auto close = std::make_shared<SettingsClose>(SettingsClose{window->label, window->window});
    flush_settings_view(window->view, kSettingsFlushLimit, [close](FlushEnd end, const std::string& error) {
        // Settled and TimedOut close at once; only a failed call leaves the page the extra 600 ms.
        if (end != FlushEnd::CallFailed) return destroy_settings_window(close);
        log_warn(kLog, "impostazioni, salvataggio alla chiusura: {}", error);
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kSettingsCloseDelay.count()), settings_close_timeout,
                           new std::shared_ptr<SettingsClose>(close), drop_settings_close);
    });
    return TRUE;
}

enum class Step { BroughtForward, Created };

// One attempt on the main thread: bring the window forward, or create and show it.
ShellResult<Step> try_open(const WindowRequest& request) {
    return on_main_result([request]() -> ShellResult<Step> {
        // An existing window keeps its page, title and size; those in the request are ignored.
        if (ShellWindow* existing = detail::find_window(request.label)) {
            gtk_window_deiconify(existing->window);
            // Needed for a settings window hidden by its close, and the visibility it sets is what
            // spares that window from being destroyed.
            gtk_widget_show(GTK_WIDGET(existing->window));
            gtk_window_present(existing->window);
            return Step::BroughtForward;
        }
        detail::WindowSpec spec;
        spec.label = request.label;
        spec.page = request.page;
        spec.title = request.title;
        spec.width = request.width;
        spec.height = request.height;
        spec.min_size = std::make_pair(request.min_width, request.min_height);
        auto created = detail::create_window(spec);
        if (!created) return std::unexpected(created.error());
        if (request.label == "settings") {
            // Connected before the window is shown, so that no close can slip past the flush.
            g_signal_connect((*created)->window, "delete-event", G_CALLBACK(on_settings_close), *created);
        }
        gtk_widget_show(GTK_WIDGET((*created)->window));
        gtk_window_present((*created)->window);
        return Step::Created;
    });
}

std::string_view tool_name(ToolWindow item) {
    switch (item) {
        case ToolWindow::Reminders: return "Reminders";
        case ToolWindow::Notes: return "Notes";
        case ToolWindow::PdfTools: return "PdfTools";
        case ToolWindow::Settings: return "Settings";
    }
    return "Reminders";
}

ShellResult<void> open_tool_window_inner(ToolWindow item) {
    switch (item) {
        case ToolWindow::Settings: return open_app_window(settings_window_request());
        case ToolWindow::PdfTools: return open_app_window(pdftools_window_request());
        case ToolWindow::Notes:
            // The #note fragment works only for a newly created page, since an open window does
            // not load the request's page. That window is brought forward and told by script; the
            // && skips the call when the page has not defined the hook.
            if (window_exists("reminders")) {
                if (auto opened = open_reminders_window(); !opened) return opened;
                return evaluate_script("reminders", "window.__kessaNotes && window.__kessaNotes()");
            }
            return open_app_window(reminders_window_request(true));
        case ToolWindow::Reminders: break;
    }
    return open_reminders_window();
}

}  // namespace

ShellResult<void> open_app_window(const WindowRequest& request) {
    for (int retries = 0;; ++retries) {
        auto step = try_open(request);
        if (step) return {};
        const bool label_busy = step.error().code == ShellErrorCode::LabelInUse;
        // Only a busy label is worth another try. The main thread never waits here, because
        // sleeping would stall the loop that all window work runs on.
        if (!label_busy || retries >= kLabelRetries || on_main_thread()) return std::unexpected(step.error());
        std::this_thread::sleep_for(kRetryWait);
    }
}

WindowRequest welcome_window_request() {
    return request("welcome", "welcome.html", kWelcomeTitle, 560, 680, 440, 480);
}

WindowRequest reminders_window_request(bool on_notes) {
    return request("reminders", on_notes ? "reminders.html#note" : "reminders.html", kRemindersTitle, 520, 560, 420,
                   420);
}

WindowRequest settings_window_request() {
    return request("settings", "settings.html", kSettingsTitle, 720, 560, 600, 480);
}

WindowRequest pdftools_window_request() {
    return request("pdftools", "pdftools.html", kPdftoolsTitle, 560, 600, 460, 460);
}

ShellResult<void> open_welcome_window() { return open_app_window(welcome_window_request()); }

ShellResult<void> open_reminders_window() { return open_app_window(reminders_window_request(false)); }

// The failure is both logged and returned, so a caller may ignore the result without losing the
// message.
ShellResult<void> open_tool_window(ToolWindow item) {
    auto opened = open_tool_window_inner(item);
    if (!opened) log_error(kLog, "finestra {}: {}", tool_name(item), opened.error().text());
    return opened;
}

// Call on the main thread. Without a settings window `then` runs before this returns; otherwise it
// runs later from the main loop, so what it captures must live until then.
void flush_settings_page(std::chrono::milliseconds limit, std::function<void()> then) {
    ShellWindow* settings = detail::find_window("settings");
    if (settings == nullptr) return then();
    flush_settings_view(settings->view, limit, [then = std::move(then)](FlushEnd end, const std::string& error) {
        if (end != FlushEnd::Settled)
            log_warn(kLog, "impostazioni, salvataggio all'uscita: {}",
                     end == FlushEnd::TimedOut ? std::string("nessuna risposta") : error);
        // Runs after every kind of ending, so a failed or unanswered save delays the caller but
        // does not stop it.
        then();
    });
}

// Labels outside the table, such as "kessa" or "chat", give nullopt.
std::optional<TextPair> app_window_title(std::string_view label) {
    for (const auto& entry : kTitledLabels) {
        if (entry.label == label) return *entry.title;
    }
    return std::nullopt;
}

}  // namespace brivo::shell
