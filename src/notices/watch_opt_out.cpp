/*
 * Saves the switch-off first and calls start_watching only when that succeeded, so the watcher
 * follows the saved settings.
 */
#include "notices/watch_opt_out.h"

namespace brivo::notices {

core::Sentence<void> save_watch_opt_out(const notices::WatchApp& app) {
    auto saved = save_settings_change(*app.state, kWatchOptOutWhat, [](settings::Config& config) { config.watch.enabled = false; });
    if (!saved) return std::unexpected(saved.error());
    notices::start_watching(app);
    return {};
}

}  // namespace brivo::notices
