// The model download under way, as the shared state keeps it for the pages; the
// model download's task (model_download/model_download.h) fills and clears it.
#pragma once

#include "common/runtime.h"
#include "settings/config.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace brivo::core {

// The download under way (the slot `AppState::download`; null when none runs).
struct DownloadRecord {
    settings::ModelConfig model;  // its sha256 identifies the download, compared byte for byte
    // The first progress report since the start or the last resume: speed is
    // measured from here. None until then.
    std::optional<brivo::Clock::time_point> sample_time;
    std::uint64_t sample_bytes = 0;
    std::uint64_t done = 0;   // bytes at the last progress report
    std::uint64_t total = 0;  // the model size at start
    // Raising it cancels the running task; also the task's identity.
    std::shared_ptr<CancelFlag> task;
    bool retrying = false;  // the task waits before trying again
};

}  // namespace brivo::core
