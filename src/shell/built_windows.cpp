// Windows built on demand: one attempt per call, on the main thread. A label whose
// window the death policy closed while its page drew with GL (the chat bar's, the
// ask card's) is built again drawing without GL, as the bubble is.
#include "shell/shell.h"

#include "common/log.h"
#include "shell/internal/shell_state.h"

namespace brivo::shell {

using detail::on_main_result;

namespace {

void run_destroyed(GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

void free_destroyed(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

ShellResult<void> build_window(const WindowBuild& build) {
    return on_main_result([build]() -> ShellResult<void> {
        detail::WindowSpec spec;
        spec.label = build.label;
        spec.page = build.page;
        spec.title = build.title;
        spec.width = build.width;
        spec.height = build.height;
        spec.declared_style = build.floating;
        spec.accept_focus = build.floating;
        spec.resizable = !build.floating;
        spec.composited_without_gpu = build.composited_without_gpu;
        spec.without_gl = detail::state().closed_drawing_with_gl.contains(build.label);
        auto created = detail::create_window(spec);
        if (!created) return std::unexpected(created.error());
        if (spec.without_gl) log_info("brivo_lib::shell", "finestra {} costruita di nuovo, disegna senza GL", build.label);
        GtkWindow* window = (*created)->window;
        if (build.position) {
            gtk_window_move(window, static_cast<gint>(build.position->first),
                            static_cast<gint>(build.position->second));
        } else {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }
        if (build.on_destroyed) {
            g_signal_connect_data(window, "destroy", G_CALLBACK(run_destroyed),
                                  new std::function<void()>(build.on_destroyed), free_destroyed, GConnectFlags{});
        }
        gtk_window_set_focus_on_map(window, build.focus ? TRUE : FALSE);
        gtk_widget_show(GTK_WIDGET(window));
        if (build.focus) gtk_window_present(window);
        return {};
    });
}

}  // namespace brivo::shell
