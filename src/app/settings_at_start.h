// The settings of a run: config.json in the effective data folder is read once at
// set-up. A missing file gives the defaults (written at once); an unreadable or
// invalid file is left untouched and the defaults serve this run, with the
// damaged flag raised for the after-setup task to tell the user. A demo run first
// writes a fresh demo configuration.
//
// Then the two process-wide languages are set: the interface language and the
// language of the folder and file names the tidy-up makes.
#pragma once

#include "common/text.h"
#include "settings/config.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::app {

struct DemoSettingsFacts {
    std::filesystem::path demo_data_folder;
    std::optional<UiLanguage> demo_language;  // unset: the system's language, "auto" in the file
};

struct SettingsAtStart {
    settings::Config config;
    bool damaged = false;  // config.json existed but could not be read or was invalid
    std::optional<std::filesystem::path> demo_documents_folder;  // demo: "Documenti" / "Documents"
};

// `system_language` is system_ui_language's answer; `models_folder` is where the
// demo step looks for downloaded models. Fails only in demo mode (the demo
// "Download" folder or the demo settings not written), with the error text.
std::expected<SettingsAtStart, std::string> settings_at_start(const std::filesystem::path& effective_data_folder,
                                                              const std::optional<DemoSettingsFacts>& demo,
                                                              const std::filesystem::path& models_folder,
                                                              UiLanguage system_language);

// Sets the interface and folder languages from the settings; after a first start
// fills the unset folder language (the interface language) and welcome flag
// (false) and saves once more.
void apply_languages(settings::Config& config, const std::filesystem::path& config_path, UiLanguage system_language);

// A portable copy runs the model server on the processor and without memory
// mapping; only the in-memory settings change.
void apply_portable_override(settings::Config& config);

}  // namespace brivo::app
