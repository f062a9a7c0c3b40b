// The set-up hook: run once on the main thread after the shell is built and
// before its loop shows anything. It turns the run mode into folders, starts the
// log, reads the settings and sets the languages, installs the shipped skin
// (skin_install.h), probes the hardware, decides this run's model and the
// server's paths, loads the pet's saved vitals, in demo mode writes the sample
// documents and records the demo documents folder, builds the start-at-login item
// (start_at_login.h, normal mode only), opens the archive (a demo's gets the
// sample reminders and notes), and builds and
// registers AppState. It shows nothing: its messages for the user go to the
// after-setup task (after_setup_inputs.h), which it starts last (after_setup.h).
#pragma once

#include "app/run_mode.h"
#include "core/app_state.h"
#include "desktop/platform.h"
#include "pet_state/pet_app.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brivo::app {

struct SetupInputs {
    StartupContext context;
    // The per-user data folder; needed unless a portable root is present.
    std::optional<std::filesystem::path> user_data_folder;
    std::filesystem::path executable;  // the running executable
    const desktop::DesktopPlatform* platform = nullptr;
    std::shared_ptr<const pet::PetApp> pet;  // the pet's state receives the saved vitals
    desktop::ShellHandle shell;        // handed to setup_app
    UiLanguage system_language = UiLanguage::English;
    std::string version;               // the program's version, for the first log line
    // Set-up's last step starts the after-setup task (after_setup.h); tests of
    // set-up alone turn it off.
    bool start_after_setup_task = true;
    // The global shortcut's key grab and the tray need the shell's main loop;
    // tests of set-up alone turn them off.
    bool native_menus = true;
};

// The folders of a run.
struct RunFolders {
    std::filesystem::path data;            // "data" in the portable root, else the per-user folder
    std::filesystem::path effective_data;  // the demo data folder in demo mode, else `data`
    std::filesystem::path models;          // "models" in `data`
    std::filesystem::path logs;            // "logs" in `effective_data`
};

// Fails when no data folder can be had (no portable root and no per-user folder).
std::expected<RunFolders, std::string> run_folders(const StartupContext& context,
                                                   const std::optional<std::filesystem::path>& user_data_folder);

// Runs the hook; fails (the program then ends) only when a folder cannot be had or
// made, the log cannot be installed, the demo settings cannot be written or the
// executable has no folder.
std::expected<std::shared_ptr<core::AppState>, std::string> on_app_setup(const SetupInputs& inputs);

}  // namespace brivo::app
