// An application state's setup whose language-model server is the test build's
// stand-in llama-server, all in a throwaway folder: data, config and models
// folders under "data" (with a 13-byte model file the stand-in accepts), the
// server's library folder, log and pid file. Callers add the archive, the
// machine id and the PDF engine folder.
#pragma once

#include "core/app_state.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace brivo::testing {

// The size of the model file written; `model.size` in the settings must match it.
inline constexpr std::uint64_t kStandInModelSize = 13;

inline core::AppStateSetup stand_in_state_setup(const std::filesystem::path& dir, const settings::Config& config,
                                               const std::filesystem::path& stand_in) {
    core::AppStateSetup setup;
    setup.paths.data_dir = dir / "data";
    setup.paths.config_path = dir / "data" / "config.json";
    setup.paths.models_dir = dir / "data" / "models";
    std::filesystem::create_directories(setup.paths.models_dir);
    std::ofstream(setup.paths.models_dir / "model.gguf") << "GGUF stand-in";
    std::filesystem::create_directories(dir / "lib");
    setup.llm = llm::LlmServerSetup{.executable = stand_in,
                                    .library_dir = dir / "lib",
                                    .log_file = dir / "llama-server.log",
                                    .pid_file = dir / "llama-server.pid",
                                    .settings = config.llm,
                                    .model_path = setup.paths.models_dir / "model.gguf",
                                    .ctx_size = 8192};
    setup.config = config;
    return setup;
}

}  // namespace brivo::testing
