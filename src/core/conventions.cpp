/*
 * Turns archive failures into user sentences and carries out settings changes as copy, change,
 * write, install.
 */
#include "core/conventions.h"

#include "settings/config_save.h"

#include <mutex>

namespace brivo::core {

std::string archive_error_sentence(const store::StoreError& error) {
    if (error.kind == store::StoreErrorKind::Message) return error.text;
    log_error(kCommandsLog, "{}", store::display_store_error(error));
    return kArchiveProblem.str();
}

std::string archive_job_failed_sentence(std::string_view what) {
    log_error(kCommandsLog, "archivio: {}", what);
    return kArchiveProblem.str();
}

Sentence<settings::Config> save_settings_change(core::AppState& state, const TextPair& what,
                                      const std::function<void(settings::Config&)>& change) {
    // Taken before the config mutex, which the held variant locks briefly inside. This mutex is
    // not recursive, so a caller already holding it must use the held variant or it would block on
    // itself.
    std::lock_guard saving(state.config_save);
    return save_settings_change_held(state, what, change);
}

Sentence<settings::Config> save_settings_change_held(core::AppState& state, const TextPair& what,
                                           const std::function<void(settings::Config&)>& change) {
    const std::string what_text = what.str();
    const settings::Config current = core::copy_settings(state);
    settings::Config changed = current;
    change(changed);
    if (changed == current) return current;
    if (auto saved = settings::save_config(state.paths.config_path, changed); !saved) {
        log_error(kCommandsLog, "salvataggio di {}: {}", what_text, saved.error().text());
        return std::unexpected(fill(kSaveFailed, what_text));
    }
    // Locked only after the file is written, so copy_settings never waits for the disk. The save
    // lock keeps another change made this way from slipping in between copy and install and being
    // lost.
    std::lock_guard installing(state.config.mutex);
    state.config.value = changed;
    return changed;
}

}  // namespace brivo::core
