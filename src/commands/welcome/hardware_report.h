// The hardware report the welcome window's model step and the settings' model
// panel show: this computer's memory (and GPU facts where the platform has them),
// the models volume's file system and free space, one row per built-in model with
// its state here, the recommended model with a one-sentence reason, and the model
// download under way.
//
// Building it reads the hardware, the settings, the models folder (metadata, plus
// at most one small ".part.ok" text per model) and two records of `AppState`; it
// changes nothing, so the page may ask for it every second during a download.
// Each mutex it takes (settings, download record, last download error) is held
// alone and only for a copy.
#pragma once

#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "desktop/records.h"
#include "model_download/model_download.h"
#include "pet_state/pet_app.h"
#include "settings/model_table.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::commands {

// The download id of a digest that names neither built-in model.
inline constexpr std::string_view kCustomDownloadId = "personalizzato";
// The big model needs its own size plus 2 GiB of GPU memory.
inline constexpr std::uint64_t kBigModelGpuMemory = 7346395552;
// Files of 4 GiB and more do not fit on a FAT volume.
inline constexpr std::uint64_t kFatFileLimit = 4294967296;

struct Recommendation {
    const settings::ModelSpec* model = nullptr;  // null: no model should run here
    std::string reason;                // in the interface language
};

// The first matching line of the recommendation table. `usable` is the probe with
// the GPU dropped when it may not be used; `gpu_off` tells why it was dropped.
Recommendation recommend_model(const desktop::HardwareInfo& usable, bool portable, bool gpu_off);

struct ModelRow {
    std::string id;
    std::string label;
    std::uint64_t size = 0;
    std::string license;
    bool present = false;
    bool active = false;
    bool recommended = false;
    std::optional<std::string> blocked;
    std::uint64_t partial = 0;
    std::uint64_t needed_space = 0;
    std::optional<std::string> last_error;
};

struct DownloadProgressView {
    std::string id;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::uint64_t> eta_secs;
    std::optional<std::uint64_t> speed_bps;
    bool retrying = false;
};

struct HardwareReport {
    desktop::HardwareInfo mem;
    bool gpu_off = false;
    bool portable = false;
    std::optional<std::string> file_system;
    std::optional<std::uint64_t> free_space;
    std::vector<ModelRow> models;
    std::optional<std::string> recommended;
    std::string reason;
    bool low_ram = false;
    bool allow_low_ram = false;
    bool custom_model = false;
    std::optional<DownloadProgressView> download;
};

// Why `entry` cannot be used here (FAT volume, too little memory), or none.
std::optional<std::string> model_blocked(const settings::ModelSpec& entry, std::optional<std::string_view> file_system,
                                         std::uint64_t total_ram);

// Bytes the download of `entry` still needs on the volume folder: 0 when its file
// is complete there, else size − min(partial, ".part.ok" count) + 200 MiB (the
// count ignored when above the size).
std::uint64_t needed_space(const std::filesystem::path& volume_folder, const settings::ModelSpec& entry, std::uint64_t partial);

// The record's progress as the page sees it at `now`.
DownloadProgressView download_progress_view(const core::DownloadRecord& record, Clock::time_point now);

// The folder the volume facts are measured on: the models folder when its metadata
// can be read, else its parent (itself when it has none).
std::filesystem::path models_volume_folder(const std::filesystem::path& models_dir);

// The whole report, built on the calling (pool) thread.
HardwareReport hardware_report_job(const pet::PetApp& app, core::AppState& state);
// The job on the blocking pool; a failed job is logged and answered with the
// internal-error sentence.
core::Sentence<HardwareReport> build_hardware_report(const pet::PetApp& app, core::AppState& state);

// The report as JSON, keys in the page's order.
nlohmann::ordered_json hardware_report_json(const HardwareReport& report);

// The body of `get_hardware`.
core::CommandResult get_hardware(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);

}  // namespace brivo::commands
