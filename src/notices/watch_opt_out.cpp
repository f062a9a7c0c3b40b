#include "notices/watch_opt_out.h"

namespace brivo::commands {

Sentence<void> save_watch_opt_out(const notices::WatchApp& app) {
    auto saved = save_settings_change(*app.state, kWatchOptOutWhat, [](Config& config) { config.watch.enabled = false; });
    if (!saved) return std::unexpected(saved.error());
    notices::start_watching(app);
    return {};
}

}  // namespace brivo::commands
