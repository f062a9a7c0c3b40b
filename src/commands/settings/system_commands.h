// The settings window's start at login and links:
//   set_autostart      `enabled`: turns start at login on or off, keeps the choice
//                      in config.json, answers the status the page shows; on a
//                      refusal the earlier choice is put back;
//   open_project_page  `page`: "site" (in the interface language) or "releases",
//                      in the default browser; the README shipped among the
//                      resources when the build names no web pages;
//   open_licenses      the folder of licence texts shipped among the resources.
//
// set_autostart holds the settings-save lock from remembering the earlier choice
// to putting it back: the entry change is one small file write here, and holding
// the lock keeps the start-time refresh of the entry (which takes it too) from
// saving a state half-way through. Inside it come the entry lock, then the
// settings mutex.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "pet_state/pet_app.h"
#include "shell/app_config.h"

#include <filesystem>
#include <string>

namespace brivo::commands {

// The address `page` opens: the configured page, or the shipped README's
// file:// address when none is configured; none for an unknown page.
std::optional<std::string> project_page_address(std::string_view page, const shell::ProjectPages& pages,
                                                const std::filesystem::path& resources_dir);

core::CommandResult set_autostart(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);
core::CommandResult open_project_page(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);
core::CommandResult open_licenses(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call);

void register_system_commands();

}  // namespace brivo::commands
