// Where a tidy-up goes: the main folder (from the settings and the run mode:
// normal, portable or demo), then the batch's folder under it, through the
// category's template when the settings have one. An unusable template or main
// folder never fails a batch: the default folder is used and a warning says why.
//
// Only the volume check of an absolute template touches the disk (at most about
// 3 seconds, fs_checks.h). On this system "/Volumes/<name>" stands for a mounted
// removable volume (/media/<user>/<name>, /run/media/<user>/<name>, /mnt/<name>),
// and a template that names one of those folders directly is anchored there too:
// a volume that is not mounted must not let the files land on the internal disk.
#pragma once

#include "common/time.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "desktop/platform.h"
#include "settings/config.h"
#include "tidy/fs_checks.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::tidy {

inline constexpr TextPair kDesktopNotFound{"Scrivania non trovata: imposta una cartella di destinazione.",
                                           "Desktop not found: set a destination folder."};

struct DestinationRoot {
    std::filesystem::path folder;
    std::optional<std::string> note;
};

struct BatchFolder {
    std::filesystem::path folder;
    std::optional<std::string> warning;
};

// Where the run is: the portable root (portable mode), this computer's identity,
// the demo documents folder (demo mode), the user's Desktop (none: no HOME).
struct DestinationPlace {
    std::optional<std::filesystem::path> portable_root;
    std::string machine_id;
    std::optional<std::filesystem::path> demo_folder;
    std::optional<std::filesystem::path> desktop;
};

// The place of this run: the state's portable root and identity, the demo
// documents folder cell and the platform's Desktop (the XDG folder, else
// HOME/Desktop; none without HOME).
DestinationPlace destination_place(const core::AppState& state, const desktop::DesktopPlatform* platform);

// The main folder with its optional note; none when there is no Desktop to fall back on.
std::optional<DestinationRoot> resolve_destination_root(const settings::Config& settings, const DestinationPlace& place);

// The batch's folder and warning, or the user sentence when there is no main folder.
core::Sentence<BatchFolder> batch_destination(const settings::Config& settings, const DestinationPlace& place, settings::Category category,
                                        const std::string& folder_name, const std::optional<std::string>& batch_date,
                                        const Date& today, const VolumeFacts& volumes = system_volume_facts());

// batch_destination with today's local date and copies of the state's settings and
// place; a job that throws logs "destinazione: {}" and answers kInternalError.
core::Sentence<BatchFolder> plan_batch_destination(core::AppState& state, const desktop::DesktopPlatform* platform,
                                             const std::string& folder_name,
                                             const std::optional<std::string>& batch_date, settings::Category category);

}  // namespace brivo::tidy
