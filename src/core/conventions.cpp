#include "core/conventions.h"

#include "settings/config_save.h"

#include <mutex>

namespace brivo::commands {

std::string archive_error_sentence(const StoreError& error) {
    if (error.kind == StoreErrorKind::Message) return error.text;
    log_error(kCommandsLog, "{}", display_store_error(error));
    return kArchiveProblem.str();
}

std::string archive_job_failed_sentence(std::string_view what) {
    log_error(kCommandsLog, "archivio: {}", what);
    return kArchiveProblem.str();
}

Sentence<Config> save_settings_change(app::AppState& state, const TextPair& what,
                                      const std::function<void(Config&)>& change) {
    std::lock_guard saving(state.config_save);
    return save_settings_change_held(state, what, change);
}

Sentence<Config> save_settings_change_held(app::AppState& state, const TextPair& what,
                                           const std::function<void(Config&)>& change) {
    const std::string what_text = what.str();
    const Config current = app::copy_settings(state);
    Config changed = current;
    change(changed);
    if (changed == current) return current;
    if (auto saved = save_config(state.paths.config_path, changed); !saved) {
        log_error(kCommandsLog, "salvataggio di {}: {}", what_text, saved.error().text());
        return std::unexpected(fill(kSaveFailed, what_text));
    }
    std::lock_guard installing(state.config.mutex);
    state.config.value = changed;
    return changed;
}

}  // namespace brivo::commands
