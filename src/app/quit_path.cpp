#include "app/quit_path.h"

#include "app/app_state.h"
#include "app/process_end.h"

#include "common/log.h"
#include "common/runtime.h"
#include "llm/server.h"
#include "pet_state/state_file.h"
#include "store/store.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <pthread.h>

namespace brivo::app {

namespace {

constexpr const char* kLog = "brivo_lib";

gboolean on_quit_signal(gpointer data) {
    log_info(kLog, "segnale {}: chiusura", GPOINTER_TO_INT(data));
    // Only a start-up dialog runs a loop before the main one: the start never finished.
    if (gtk_main_level() == 0) end_process(1);
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void install_quit_signals() {
    // The signals stay blocked while GLib sets its handlers up (it starts a thread
    // with every signal blocked meanwhile), so none can take the default action in between.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit_signals, signal);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, on_quit_signal, GINT_TO_POINTER(signal));
    }
    pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
}

void request_quit() {
    on_main([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void end_of_run(const desktop::DesktopPlatform& platform) {
    const auto pet = pet::registered_pet_app();
    const auto state = app_state();
    end_of_run_with(pet.get(), state.get(), platform);
}

void end_of_run_with(const pet::PetApp* pet, AppState* state, const desktop::DesktopPlatform& platform) {
    if (pet != nullptr) pet::save_vitals(*pet);
    if (state != nullptr) {
        llm::stop_server(state->llm);
        if (state->store) {
            if (auto done = checkpoint_store(*state->store); !done) {
                log_warn(kLog, "archivio: checkpoint all'uscita: {}", display_store_error(done.error()));
            }
        }
        if (state->paths.portable_root_dir) platform.guest_cache_cleanup(*state->paths.portable_root_dir / "data");
    }
    log_info(kLog, "Brivo chiusa");
}

}  // namespace brivo::app
