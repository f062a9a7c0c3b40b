#include "app/start_at_login.h"

#include "autostart/autostart.h"
#include "common/log.h"
#include "settings/config_save.h"

#include <mutex>

namespace brivo::app {

namespace {

constexpr const char* kCommandsLog = "brivo_lib::commands";

constexpr TextPair kWhatIsSaved{"la scelta dell'avvio con il computer", "your choice about starting with the computer"};
constexpr TextPair kSaveFailed{"Impossibile salvare {} sul disco.", "Couldn't save {} to the disk."};

// The settings follow the system: save and install `wanted` unless it is already in force.
void follow_the_system(AppState& state, bool wanted) {
    std::lock_guard saving(state.config_save);
    const Config current = copy_settings(state);
    Config changed = current;
    changed.system.autostart_wanted = wanted;
    if (changed == current) return;
    if (auto saved = save_config(state.paths.config_path, changed); !saved) {
        const std::string what = kWhatIsSaved.str();
        log_error(kCommandsLog, "salvataggio di {}: {}", what, saved.error().text());
        log_warn(kCommandsLog, "{}", fill(kSaveFailed, what));
        return;
    }
    std::lock_guard installing(state.config.mutex);
    state.config.value = std::move(changed);
}

}  // namespace

std::shared_ptr<const LoginItem> login_item_for_run(RunMode mode, const std::filesystem::path& executable) {
    if (mode != RunMode::Normal) return nullptr;
    auto item = autostart::build_login_item(executable);
    if (!item) return nullptr;
    return std::make_shared<const LoginItem>(std::move(*item));
}

void update_launch_agent(AppState& state) {
    const LoginItem* item = state.login_item.get();
    if (item == nullptr) return;
    autostart::upgrade_autostart_entry(*item);
    const bool enabled = autostart::autostart_enabled(item);
    if (copy_settings(state).system.autostart_wanted == enabled) return;
    follow_the_system(state, enabled);
}

}  // namespace brivo::app
