/*
 * Decides which model this run loads and which paths its server uses. choose_run_model weighs the
 * computer's memory against the configured model's need and answers a RunModel, the type from
 * which server_paths takes the model's file name. resolve_library_folder probes the disk on its
 * own. Nothing is kept between calls, and the settings passed in stay unchanged.
 */
#include "app/run_model.h"

#include "app/program_paths.h"
#include "common/log.h"
#include "common/text.h"
#include "extract/pdf_engine.h"
#include "llm/model_files.h"
#include "settings/model_table.h"

#include <fmt/core.h>

#include <cmath>
#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";

constexpr TextPair kSmallForToday{"Questo computer ha {} di memoria: per oggi uso {}.",
                                  "This computer has {} of memory: today I'm using {}."};
constexpr TextPair kSlowBigModel{
    "Questo computer ha poca memoria per il mio cervello grande: sarò lenta. Puoi scegliere quello piccolo nelle "
    "Impostazioni, Modello.",
    "This computer is short on memory for my big brain: I'll be slow. You can pick the small one in Settings, Model."};

bool holds_regular_file(const fs::path& folder, std::string_view name) {
    // The error-code overload makes a missing or unreadable folder count as not holding the file,
    // where the other overload could throw.
    std::error_code error;
    return fs::is_regular_file(folder / name, error);
}

}  // namespace

fs::path resolve_library_folder(const fs::path& executable_folder, const fs::path& resources_folder) {
    if (holds_regular_file(executable_folder, extract::kPdfEngineFileName)) return executable_folder;
    if (holds_regular_file(resources_folder, extract::kPdfEngineFileName)) return resources_folder;
    const fs::path installed = installed_library_folder(executable_folder);
    if (holds_regular_file(installed, extract::kPdfEngineFileName)) return installed;
    // The caller gets a path even when no folder has the library, so the answer doesn't prove that
    // the file exists.
    log_warn(kLog, "{} non trovata: uso {}", extract::kPdfEngineFileName, executable_folder.string());
    return executable_folder;
}

RunModelChoice choose_run_model(const settings::Config& settings, const desktop::HardwareInfo& hardware,
                                const fs::path& models_folder) {
    RunModelChoice configured{{settings.model, settings.llm.ctx_size}, std::nullopt};
    const settings::ModelSpec* reference = llm::table_entry_for_sha256(settings.model.sha256);
    // A model outside the table has no known memory need, so it is kept without a notice.
    if (reference == nullptr) return configured;
    const std::uint64_t total = hardware.total_ram;
    // A total of 0 can't be compared and keeps the configured model. Memory exactly equal to
    // min_memory is enough.
    if (total == 0 || total >= reference->min_memory) return configured;

    // The fallback is whatever stands in row 0, so the table needs at least one row and its order
    // matters here.
    const settings::ModelSpec& small = settings::model_table()[0];
    // model_file_present takes a whole Config, so the small model is tried in a copy.
    settings::Config with_small = settings;
    with_small.model = settings::model_config_from_spec(small);
    if (llm::model_file_present(with_small, models_folder)) {
        log_info(kLog, "modello di questa sessione: {} (quello scelto non sta in {} di RAM)", small.id,
                 format_gigabytes(total));
        // The context size comes from the small model's own row, not from settings.llm.ctx_size:
        // model and size change together.
        return {{with_small.model, small.ctx}, fill(kSmallForToday, format_gigabytes(total), small.name)};
    }
    log_warn(kLog, "il modello scelto è grande per {} di RAM e non c'è un ripiego", format_gigabytes(total));
    configured.memory_notice = kSlowBigModel.str();
    return configured;
}

ServerPaths server_paths(const fs::path& server_executable, const fs::path& models_folder, const fs::path& logs_folder,
                         const fs::path& effective_data_folder, bool demo_mode, const RunModel& run_model,
                         const fs::path& library_folder) {
    ServerPaths paths;
    paths.executable = server_executable;
    paths.model = models_folder / llm::validated_model_file_name(run_model.model);
    paths.log_file = logs_folder / "llama-server.log";
    // In demo mode the pid file sits one level above the data folder: with "/tmp/d/data" it is
    // "/tmp/d/llama-server.pid".
    const fs::path pid_folder = demo_mode ? effective_data_folder.parent_path() : effective_data_folder;
    paths.pid_file = pid_folder / "llama-server.pid";
    // library_folder is only logged; ServerPaths doesn't carry it.
    log_info(kLog, "llama-server: {}, librerie: {}", paths.executable.string(), library_folder.string());
    return paths;
}

}  // namespace brivo::app
