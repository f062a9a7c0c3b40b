// AppState: the program's shared application state, built once by set-up and kept
// until the process ends. It owns the settings (with the lock that serialises
// writes of config.json), the optional archive, the tidy-up waiting for
// confirmation, the language-model server, the model download slot, the
// stop-reading signal, the undo lock, the folders, this computer's identity and
// hardware facts, and the start-at-login item.
//
// Fields are reached directly, each under the lock its comment names; `paths`,
// `store`, `machine_id`, `hardware` and `login_item` never change after set-up.
// Lock order: `config_save` first, then `config` (only to install a saved value).
//
// Code that needs it looks it up with app_state(); it is absent only until set-up
// registers it (the command bodies reach what they read of it through the lookup
// set-up installs, core/app_state_access.h).
#pragma once

#include "autostart/login_item.h"
#include "common/runtime.h"
#include "core/download_record.h"
#include "desktop/records.h"
#include "llm/server.h"
#include "organizer/pending_batch.h"
#include "settings/config.h"
#include "store/store.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brivo::core {

using LoginItem = autostart::LoginItem;

// A value and the mutex that guards it.
template <typename T>
struct Guarded {
    std::mutex mutex;
    T value{};
};

struct AppPaths {
    std::filesystem::path data_dir;       // the effective data folder: every file of the program's own
    std::filesystem::path resources_dir;  // the resources folder, or the executable's folder
    std::filesystem::path config_path;    // config.json in data_dir
    std::filesystem::path models_dir;     // "models" in the data folder (also in demo mode)
    std::filesystem::path pdf_engine_dir; // the folder holding the PDF engine library
    std::optional<std::filesystem::path> portable_root_dir;  // present when running from a portable copy
};

// The stop-reading signal: readers subscribe and see later changes.
using StopSignal = Watch<bool>;

// What set-up hands over to build the state.
struct AppStateSetup {
    llm::LlmServerSetup llm;
    settings::Config config;
    AppPaths paths;
    std::shared_ptr<store::Store> store;
    std::string machine_id;
    desktop::HardwareInfo hardware;
    std::shared_ptr<const LoginItem> login_item;
};

struct AppState {
    explicit AppState(AppStateSetup setup);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The tidy-up waiting for confirmation; held across a whole preview step.
    Guarded<std::optional<organizer::PendingBatch>> pending_batch;
    // The next batch's id; fetch_add(1) gives a new batch its id (elsewhere: drop_sequence).
    std::atomic<std::uint64_t> next_batch_id{1};
    llm::LlmServer llm;
    // Copied out or replaced under the mutex, never held across file or network work.
    Guarded<settings::Config> config;
    // Held across copy, change, write and install of config.json (ConfigSaveLock).
    std::mutex config_save;
    const AppPaths paths;
    const std::shared_ptr<store::Store> store;  // null when the archive did not open
    const std::string machine_id;
    const desktop::HardwareInfo hardware;
    // Present in normal mode only, once start at login is built.
    const std::shared_ptr<const LoginItem> login_item;
    // Held for the whole of one undo (UndoLock).
    std::mutex undo;
    Guarded<std::shared_ptr<DownloadRecord>> download;  // null: no download
    // Model id and failure text of the last failed download (elsewhere: LastDownloadError).
    Guarded<std::optional<std::pair<std::string, std::string>>> download_failure;
    std::atomic<std::int32_t> download_percent{-1};  // -1: no download
    // The start-at-login offer is on its way or waiting for its answer: made once,
    // it is not made again meanwhile.
    std::atomic<bool> autostart_offer_open{false};
    StopSignal stop_signal{false};
};

// A copy of the settings, taken under their mutex.
settings::Config copy_settings(AppState& state);

// Registers the run's state; the first registration wins.
void register_app_state(std::shared_ptr<AppState> state);
// The registered state, or null before set-up registered it.
std::shared_ptr<AppState> app_state();

// Tests only: forgets the registered state.
void clear_app_state_for_tests();

}  // namespace brivo::core
