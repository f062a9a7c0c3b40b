// Which model file this run's language-model server loads, and where the server,
// its libraries, its log and its pid file are. A computer with less memory than
// the configured big model needs gets the small model for this run when its file
// is there, or keeps the big one with a warning; the settings never change here.
#pragma once

#include "desktop/records.h"
#include "settings/config.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::app {

// The folder holding the PDF engine library: the executable's folder when it has
// the file, else the resources folder when that has it, else the installed library
// folder (P/lib/brivo) when that has it, else (with a warning) the executable's
// folder. It is also the server's library folder.
std::filesystem::path resolve_library_folder(const std::filesystem::path& executable_folder,
                                             const std::filesystem::path& resources_folder);

struct RunModel {
    settings::ModelConfig model;
    std::uint32_t ctx_size = 0;  // tokens
};

struct RunModelChoice {
    RunModel run_model;
    std::optional<std::string> memory_notice;  // for the bubble, in the interface language
};

RunModelChoice choose_run_model(const settings::Config& settings, const desktop::HardwareInfo& hardware,
                                const std::filesystem::path& models_folder);

struct ServerPaths {
    std::filesystem::path executable;  // the server find_server_executable chose
    std::filesystem::path model;       // the models folder and the validated file name
    std::filesystem::path log_file;    // "llama-server.log" in the logs folder
    std::filesystem::path pid_file;    // "llama-server.pid" in the data folder (demo: the demo folder)
};

// Logs "llama-server: {}, librerie: {}".
ServerPaths server_paths(const std::filesystem::path& server_executable, const std::filesystem::path& models_folder,
                         const std::filesystem::path& logs_folder, const std::filesystem::path& effective_data_folder,
                         bool demo_mode, const RunModel& run_model, const std::filesystem::path& library_folder);

}  // namespace brivo::app
