// What the command bodies read of `AppState`, reached through a lookup that
// start-up installs: none until set-up has registered the state. Bodies of the pet
// page can run before that and wait for it (app_state_wait.h).
#pragma once

#include "settings/config.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace brivo::core {

struct AppStateView {
    std::filesystem::path data_dir;       // the installed skin is "skin" in it
    std::filesystem::path resources_dir;  // the shipped skin is "skin" in it
    std::function<settings::Config()> settings;     // a copy taken under the settings mutex
};

using AppStateLookup = std::function<std::optional<AppStateView>()>;

// Replaces the lookup (an empty one: the state is never there).
void install_app_state_lookup(AppStateLookup lookup);
std::optional<AppStateView> look_up_app_state();

}  // namespace brivo::core
