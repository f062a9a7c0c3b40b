// Entry to the program. For now: the data folder, the shell with its declared windows
// (hidden), the command router, the quit signals and the main loop. Start-up proper
// (modes, set-up hook, after-setup task) extends this file.
#include "app/run.h"

#include "app/router.h"
#include "shell/probe.h"
#include "shell/shell.h"

#include "common/log.h"
#include "common/runtime.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace brivo {
namespace {

constexpr const char* kLog = "brivo_lib";

// $XDG_DATA_HOME/brivo, else ~/.local/share/brivo.
std::filesystem::path data_folder() {
    return std::filesystem::path(g_get_user_data_dir()) / "brivo";
}

gboolean on_quit_signal(gpointer data) {
    log_info(kLog, "segnale {}: chiusura", GPOINTER_TO_INT(data));
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv) {
    // First of all, so that a quit asked for during start-up is not lost: the
    // handlers run once the main loop turns. The signals stay blocked while GLib sets
    // its handlers up (it starts a thread with every signal blocked meanwhile), so
    // none can take the default action in between.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit_signals, signal);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, on_quit_signal, GINT_TO_POINTER(signal));
    }
    pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
    g_set_prgname("brivo");
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("Brivo: nessuno schermo disponibile (DISPLAY)\n", stderr);
        return 1;
    }
    mark_main_thread();

    const auto data = data_folder();
    std::error_code ec;
    std::filesystem::create_directories(data, ec);

    shell::set_command_handler(app::invoke_handler);
    if (auto started = shell::start_shell(shell::ShellOptions{data}); !started) {
        std::fprintf(stderr, "Brivo: shell non avviata: %s\n", started.error().text().c_str());
        return 1;
    }
    shell::start_test_probe();

    gtk_main();
    return 0;
}

}  // namespace brivo
