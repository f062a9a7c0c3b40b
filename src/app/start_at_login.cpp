#include "app/start_at_login.h"

#include "autostart/autostart.h"
#include "common/log.h"
#include "core/conventions.h"

#include <mutex>

namespace brivo::app {

namespace {

// The settings follow the system: save and install `wanted` unless it is already
// in force. The caller holds the settings-save lock.
void follow_the_system(core::AppState& state, bool wanted) {
    auto saved = core::save_settings_change_held(
        state, core::kWhatAutostart, [wanted](settings::Config& config) { config.system.autostart_wanted = wanted; });
    if (!saved) log_warn(core::kCommandsLog, "{}", saved.error());
}

}  // namespace

std::shared_ptr<const autostart::LoginItem> login_item_for_run(RunMode mode, const std::filesystem::path& executable) {
    if (mode != RunMode::Normal) return nullptr;
    auto item = autostart::build_login_item(executable);
    if (!item) return nullptr;
    return std::make_shared<const autostart::LoginItem>(std::move(*item));
}

void update_launch_agent(core::AppState& state) {
    const autostart::LoginItem* item = state.login_item.get();
    if (item == nullptr) return;
    // Held from the upgrade through the follow-up: otherwise a refresh that read
    // "off" could save autostart_wanted false right after the offer saved a "yes"
    // and turned the entry on.
    std::lock_guard saving(state.config_save);
    autostart::upgrade_autostart_entry(*item);
    const bool enabled = autostart::autostart_enabled(item);
    if (copy_settings(state).system.autostart_wanted == enabled) return;
    follow_the_system(state, enabled);
}

}  // namespace brivo::app
