// Starting the shell and the window operations by label.
#include "shell/shell.h"

#include "shell/app_config.h"
#include "shell/internal/facilities.h"
#include "shell/internal/geometry.h"
#include "shell/internal/shell_state.h"

#include "common/log.h"

#include <fmt/core.h>
#include <gdk/gdkx.h>

namespace brivo::shell {

using detail::on_main_result;
using detail::ShellWindow;

namespace {

// Window operations addressed by label, plus the start that builds the declared windows. Most
// operations pass through read_window or with_window, which hop to the main thread, look the label
// up there and hand the live window to a small lambda; a missing window comes back as
// WindowNotFound. Size and position changes go to detail::change_geometry instead. start_shell
// stores the options and the web context in the shared state before it creates the first window,
// and restore_declared_window builds a single one again from the same declarations.
constexpr const char* kLog = "brivo_lib::shell";

// The pet's window shows once its page has drawn the pet in its first pose: the page
// listens for the pet's visibility only then. Shown earlier, it would show the skin's
// parts before the pose picks them.
constexpr std::string_view kPetLabel = "kessa";
constexpr std::string_view kPetReadyEvent = "kessa://visible";

// Reads a property of the window labelled `label`, on the main thread.
template <typename T, typename Read>
ShellResult<T> read_window(std::string_view label, Read read) {
    // The closure owns a copy of the label, so it does not depend on the caller's string_view
    // staying alive. Lookup and read happen in the same main-thread call, so the window pointer
    // never leaves it.
    return on_main_result([label = std::string(label), read]() -> ShellResult<T> {
        ShellWindow* window = detail::find_window(label);
        if (window == nullptr) return std::unexpected(ShellError{ShellErrorCode::WindowNotFound, label});
        return read(*window);
    });
}

// Runs `op` on the window labelled `label`, on the main thread.
template <typename Op>
ShellResult<void> with_window(std::string_view label, Op op) {
    // The result of `op` is dropped: success means that the window was found and the operation was
    // issued, not that its effect has already taken place.
    return read_window<void>(label, [op](ShellWindow& w) -> ShellResult<void> {
        op(w);
        return {};
    });
}

// Creates a window of the application's configuration, hidden, loading its page.
ShellResult<void> create_declared(const DeclaredWindow& declared) {
    detail::WindowSpec spec;
    spec.label = declared.label;
    spec.page = declared.page;
    spec.title = declared.title;
    spec.width = declared.width;
    spec.height = declared.height;
    spec.declared_style = true;
    spec.resizable = declared.resizable;
    spec.incognito = declared.incognito;
    spec.composited_without_gpu = declared.composited_without_gpu;
    // Only the pet's window waits for an event before it shows; for every other label
    // shown_after_event keeps its default.
    if (declared.label == kPetLabel) {
        spec.pet = true;
        spec.shown_after_event = kPetReadyEvent;
    }
    // A label recorded in closed_drawing_with_gl gets its next window without GL. The set is read
    // at each creation, so a rebuilt window can differ from the first one built from the same
    // declaration.
    spec.without_gl = detail::state().closed_drawing_with_gl.contains(declared.label);
    auto created = detail::create_window(spec);
    if (!created) return std::unexpected(created.error());
    // Realized but not shown, so the input shape and position can be set early.
    gtk_widget_realize(GTK_WIDGET((*created)->window));
    return {};
}

}  // namespace

// The meaning of `detail` depends on the code: a window label for three of them, the whole message
// for Menu, and unused for the timeout and not-started cases. WindowNotFound with detail "kessa"
// gives "window `kessa` not found".
std::string ShellError::text() const {
    switch (code) {
        case ShellErrorCode::WindowNotFound: return fmt::format("window `{}` not found", detail);
        case ShellErrorCode::LabelInUse: return fmt::format("a window with label `{}` already exists", detail);
        case ShellErrorCode::MainLoopTimeout: return "the main loop did not answer in time";
        case ShellErrorCode::NotStarted: return "the shell is not running";
        case ShellErrorCode::NoNativeWindow: return fmt::format("window `{}` has no X11 window", detail);
        case ShellErrorCode::Menu: return detail;
    }
    // Reached only by a value outside the enumerators above. With no default case in the switch,
    // the compiler can warn when a new code lacks its text.
    return "shell error";
}

ShellResult<void> start_shell(const ShellOptions& options) {
    auto& shell = detail::state();
    // A repeated call succeeds without doing anything, and its options are ignored.
    if (shell.started) return {};
    shell.data_folder = options.data_folder;
    shell.software_drawing = options.software_drawing;
    shell.context = detail::make_web_context(options.data_folder);
    shell.started = true;
    for (const auto& declared : generate_app_context().declared_windows) {
        // The first window that cannot be created ends the start with its error, and the
        // declarations after it are not tried.
        if (auto created = create_declared(declared); !created) return created;
    }
    log_debug(kLog, "shell avviata, dati web in {}", (options.data_folder / "webview").string());
    return {};
}

ShellResult<void> restore_declared_window(std::string_view label) {
    return on_main_result([label = std::string(label)]() -> ShellResult<void> {
        if (!detail::state().started) return std::unexpected(ShellError{ShellErrorCode::NotStarted, {}});
        // A window that is still open counts as restored, so repeated calls do not build a second
        // one with the same label.
        if (detail::find_window(label) != nullptr) return {};
        for (const auto& declared : generate_app_context().declared_windows) {
            if (declared.label != label) continue;
            auto created = create_declared(declared);
            if (created) {
                const bool without_gl = detail::state().closed_drawing_with_gl.contains(label);
                log_info(kLog, "finestra {} costruita di nuovo{}", label, without_gl ? ", disegna senza GL" : "");
            }
            return created;
        }
        // Only labels in the application's configuration can be rebuilt; any other ends here.
        return std::unexpected(ShellError{ShellErrorCode::WindowNotFound, label});
    });
}

bool shell_started() { return detail::state().started; }

bool window_exists(std::string_view label) { return detail::label_open(label); }

ShellResult<std::uint64_t> window_xid(std::string_view label) {
    return read_window<std::uint64_t>(label, [](ShellWindow& w) -> ShellResult<std::uint64_t> {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
        // The GdkWindow is null until the widget is realized, which create_declared does at once,
        // so a declared window can have an id before it is first shown. The type check keeps the
        // X11 call away from windows of another GDK backend.
        if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
            return std::unexpected(ShellError{ShellErrorCode::NoNativeWindow, w.label});
        }
        return static_cast<std::uint64_t>(gdk_x11_window_get_xid(native));
    });
}

ShellResult<bool> window_visible(std::string_view label) {
    return read_window<bool>(label, [](ShellWindow& w) -> ShellResult<bool> {
        // A window whose show is still pending counts as visible, although GTK has not shown it
        // yet.
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) == TRUE || w.show_waiting;
    });
}

ShellResult<double> window_scale(std::string_view label) {
    return read_window<double>(label, [](ShellWindow& w) -> ShellResult<double> {
        // GTK reports a whole-number scale factor, so the result is 1.0 or 2.0, not 1.5.
        return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
    });
}

bool page_listens(std::string_view label, std::string_view event) {
    return read_window<bool>(label, [event = std::string(event)](ShellWindow& w) -> ShellResult<bool> {
               // A missing window or a failed main-thread call also reads as false, so false does
               // not prove that the page is there and not listening.
               return w.listening.contains(event);
           })
        .value_or(false);
}

ShellResult<void> show_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) { detail::show_when_ready(w); });
}

ShellResult<void> hide_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) { detail::hide_now(w); });
}

ShellResult<void> focus_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) { gtk_window_present(w.window); });
}

ShellResult<void> unminimize_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) { gtk_window_deiconify(w.window); });
}

ShellResult<void> close_window(std::string_view label) {
    // Asks for the close as the title bar's button would, so a delete-event handler can still
    // refuse it.
    return with_window(label, [](ShellWindow& w) { gtk_window_close(w.window); });
}

ShellResult<void> set_window_title(std::string_view label, std::string_view title) {
    return with_window(label, [title = std::string(title)](ShellWindow& w) {
        gtk_window_set_title(w.window, title.c_str());
    });
}

ShellResult<void> set_window_size(std::string_view label, double width, double height) {
    // The first member is the size, the second the position; the empty one requests no change. The
    // casts drop the fraction: 320.9 by 200.5 becomes 320 by 200.
    return detail::change_geometry(label, detail::GeometryChange{
                                              std::pair{static_cast<int>(width), static_cast<int>(height)}, {}});
}

ShellResult<void> move_window(std::string_view label, double x, double y) {
    // Truncation goes toward zero, so x = -10.7 becomes -10, not -11.
    return detail::change_geometry(label,
                                   detail::GeometryChange{{}, std::pair{static_cast<int>(x), static_cast<int>(y)}});
}

ShellResult<void> set_window_geometry(std::string_view label, double width, double height, double x, double y) {
    // Size and position travel in one change, not as two separate requests.
    return detail::change_geometry(label, detail::GeometryChange{std::pair{static_cast<int>(width), static_cast<int>(height)},
                                                                 std::pair{static_cast<int>(x), static_cast<int>(y)}});
}

ShellResult<void> set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(label, [ignore](ShellWindow& w) { detail::apply_click_through(w, ignore); });
}

ShellResult<void> evaluate_script(std::string_view label, std::string script) {
    return with_window(label, [script = std::move(script), label = std::string(label)](ShellWindow& w) {
        // A script failure reaches only the log, not the returned result. The callback holds its
        // own label, so it needs neither the window nor the caller's string.
        detail::run_script(w, script, [label](std::string reason) {
            log_debug(kLog, "script in {} fallito: {}", label, reason);
        });
    });
}

}  // namespace brivo::shell
