#include "app/quit_path.h"

#include "app/process_end.h"
#include "app/startup_error.h"
#include "core/app_state.h"

#include "common/log.h"
#include "common/quit_signals.h"
#include "common/runtime.h"
#include "llm/server.h"
#include "pet_state/state_file.h"
#include "shell/app_windows.h"
#include "store/store.h"
#include "tidy/disk_work_quit.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>

namespace brivo::app {

namespace {

constexpr const char* kLog = "brivo_lib";
// How long a quit waits for a confirmation's copy or an undo's put-back to stop
// and the archive to know what they did; past it the next start finishes the job
// by their notes.
constexpr std::chrono::milliseconds kDiskWorkSettleLimit{15000};

// How long a quit waits for the settings page to save what was typed in it: the
// page's saves need the main loop, so they come before it stops.
constexpr std::chrono::milliseconds kPageSaveLimit{3000};

std::atomic<bool> quit_before_main_loop{false};
bool page_saving = false;  // main thread only

// On the main thread, while the main loop runs: the settings page saves what is
// still waiting for its typed-save delay, as at its window's close; then the loop
// stops. A quit asked for again meanwhile is the same quit.
void stop_main_loop() {
    if (page_saving) return;
    page_saving = true;
    shell::flush_settings_page(kPageSaveLimit, [] {
        page_saving = false;
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

gboolean on_quit_signal(gpointer data) {
    log_info(kLog, "segnale {}: chiusura", GPOINTER_TO_INT(data));
    if (gtk_main_level() > 0) {
        stop_main_loop();
        return G_SOURCE_CONTINUE;
    }
    // A loop before the main one is a start-up dialog's (a failed start, "already
    // open here") or one inside set-up.
    if (startup_failing()) end_process(1);
    if (!core::app_state()) end_process(0);  // nothing to save yet
    quit_before_main_loop.store(true);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void install_quit_signals() {
    // The signals stay blocked while GLib sets its handlers up (it starts a thread
    // with every signal blocked meanwhile), so none can take the default action in
    // between. main blocked them already; this also covers a caller that did not.
    block_quit_signals();
    for (const int signal : QUIT_SIGNALS) {
        g_unix_signal_add(signal, on_quit_signal, GINT_TO_POINTER(signal));
    }
    unblock_quit_signals();
}

bool quit_requested_before_main_loop() { return quit_before_main_loop.load(); }

void request_quit() {
    on_main([] {
        if (gtk_main_level() > 0) stop_main_loop();
    });
}

void end_of_run(const desktop::DesktopPlatform& platform) {
    const auto pet = pet::registered_pet_app();
    const auto state = core::app_state();
    end_of_run_with(pet.get(), state.get(), platform);
}

void end_of_run_with(const pet::PetApp* pet, core::AppState* state, const desktop::DesktopPlatform& platform) {
    // First, so that the disk is settled however long the rest takes.
    tidy::settle_disk_work_for_quit(kDiskWorkSettleLimit);
    if (pet != nullptr) pet::save_vitals(*pet);
    if (state != nullptr) {
        llm::stop_server(state->llm);
        if (state->store) {
            if (auto done = store::checkpoint_store(*state->store); !done) {
                log_warn(kLog, "archivio: checkpoint all'uscita: {}", store::display_store_error(done.error()));
            }
        }
        if (state->paths.portable_root_dir) platform.guest_cache_cleanup(*state->paths.portable_root_dir / "data");
    }
    log_info(kLog, "Brivo chiusa");
}

}  // namespace brivo::app
