#include "app/stopped_work.h"

#include "common/log.h"
#include "common/time.h"
#include "desktop/folders.h"
#include "tidy/batch_destination.h"
#include "tidy/disk_work_quit.h"
#include "tidy/interrupted_work.h"
#include "tidy/recovery_gate.h"
#include "tidy/undo_item.h"

namespace brivo::app {

namespace {

// Folders no note may make Brivo remove: the home, the user's folders and the main
// folder of the tidy-ups.
std::vector<std::filesystem::path> kept_folders(core::AppState& state, const desktop::DesktopPlatform* platform) {
    std::vector<std::filesystem::path> kept = desktop::home_and_user_folders();
    if (const auto root = tidy::resolve_destination_root(core::copy_settings(state), tidy::destination_place(state, platform)))
        kept.push_back(root->folder);
    return kept;
}

void recover(const StoppedWorkEnv& env) {
    struct GateOpener {
        ~GateOpener() { tidy::open_recovery_gate(); }
    } opener;
    if (!env.recovery_due) return;
    // A quit before the recovery began: the notes wait for the next start.
    auto work = tidy::DiskWork::begin(tidy::DiskWork::Kind::Recovery);
    if (!work || !env.state || !env.pet->platform) return;
    core::AppState& state = *env.state;
    tidy::RecoveryPlace place;
    place.store = state.store.get();
    place.machine = state.machine_id;
    place.today = format_date(local_now().date);
    place.portable = state.paths.portable_root_dir.has_value();
    place.kept_folders = kept_folders(state, env.pet->platform);
    place.stop = &work->stop();
    tidy::recover_interrupted_work(*env.pet->platform, state.paths.data_dir, place);
}

}  // namespace

bool close_gate_for_stopped_work(const std::filesystem::path& data_dir) {
    if (!tidy::interrupted_work_left(data_dir)) return false;
    tidy::close_recovery_gate();
    return true;
}

void finish_stopped_work(const StoppedWorkEnv& env) {
    // The tray offers what is on record from the start: an undo asked for now waits
    // at the gate, told why.
    tidy::refresh_undo_item();
    try {
        recover(env);
    } catch (const std::exception& error) {
        log_error(core::kCommandsLog, "lavoro interrotto: {}", error.what());
    }
    tidy::refresh_undo_item();
    if (!env.state || !env.state->store || tidy::quitting_during_disk_work()) return;
    if (env.wait_for_bubble) env.wait_for_bubble();
    // Work that waited at the gate may have shown them already, before its answer.
    tidy::show_stop_notices(*env.pet, *env.state->store, env.first_line_delay);
}

}  // namespace brivo::app
