// Making a table model the active one. The settings are saved first (save lock,
// then the settings mutex, both released); only then are the request lock, the
// model mutex and the server slot taken, in that order, so a chat request under
// way finishes before its server is stopped. The next request starts a server on
// the new file.
#include "common/log.h"
#include "core/command_texts.h"
#include "core/conventions.h"
#include "llm/model_files.h"
#include "llm/server.h"
#include "model_download/model_download.h"

#include <mutex>

namespace brivo::model_download {

std::expected<void, std::string> switch_model(core::AppState& state, const settings::ModelSpec& entry) {
    const settings::ModelConfig section = model_config_from_spec(entry);
    auto saved = save_settings_change(state, core::kWhatModelChoice, [&](settings::Config& settings) {
        settings.model = section;
        settings.llm.ctx_size = entry.ctx;
    });
    if (!saved) return std::unexpected(saved.error());

    std::lock_guard gate(state.llm.request_lock);
    llm::set_model_path_and_ctx(state.llm, state.paths.models_dir / llm::validated_model_file_name(section),
                                entry.ctx);
    std::optional<llm::ServerHandle> running;
    {
        std::lock_guard slot(state.llm.slot_mutex);
        running.swap(state.llm.slot);
        if (running) {
            log_info("brivo_lib::llm", "cambio di modello: spengo llama-server");
            running.reset();  // the process guard kills and reaps it
        }
    }
    log_info(core::kCommandsLog, "modello attivo: {}", entry.id);
    return {};
}

bool model_is_present(core::AppState& state, const settings::ModelSpec& entry) {
    settings::Config settings;
    settings.model = settings::model_config_from_spec(entry);
    return llm::model_file_present(settings, state.paths.models_dir);
}

}  // namespace brivo::model_download
