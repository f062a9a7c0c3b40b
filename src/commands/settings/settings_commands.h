// The settings window's reading and saving of its values:
//   get_settings   the page's view of the settings in force and of the
//                  program's facts;
//   save_settings  `values` (the page's edits) and `moveConfirmed`: checks the
//                  edits (the first rule broken answers its sentence, nothing is
//                  saved or applied), saves config.json under the settings-save
//                  lock, then brings the running program in line and answers
//                  the view of what is now in force.
//
// Saving keeps, from the settings as they are at the moment of the write, what
// other commands may store while the page is open (the model, its context and
// GPU facts, the model and start-at-login proposals, the end of the welcome).
#pragma once

#include "commands/settings/settings_validation.h"
#include "commands/settings/settings_view.h"
#include "commands/settings/ui_language_switch.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "pet_state/pet_app.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivo::commands {

// What the settings commands reach in modules that register themselves at
// start-up; an empty member is a module the program does not have.
struct SettingsHooks {
    // The chat shortcut's check: the normalised keys, or the sentence.
    ShortcutParser parse_shortcut;
    // Registers the chat shortcut from the installed settings (blocking).
    std::function<void()> register_chat_shortcut;
    // Why the chat shortcut does not work, none when it does.
    std::function<std::optional<std::string>()> shortcut_failure;
    // Relabels the tray's items in a language.
    std::function<void(UiLanguage)> relabel_tray;
    // Starts the refresh of the tray's undo item.
    std::function<void()> refresh_undo_item;
};
void install_settings_hooks(SettingsHooks hooks);

// Everything save_settings brings in line besides the settings and the pet
// (do-not-disturb, the seasonal event and the engine messages go through the pet
// handle). Tests give recording fakes.
struct SettingsEffects {
    SettingsHooks hooks;
    FolderFacts folders;
    LanguageTargets language;
    std::function<bool()> model_ready;            // for the installed settings
    std::function<void()> ensure_model_download;
    std::function<void()> start_watching;         // blocking
};

// The effects on the running program.
SettingsEffects program_settings_effects(const std::shared_ptr<const pet::PetApp>& app,
                                         const std::shared_ptr<core::AppState>& state);

// The view's facts read from the running program.
ViewFacts current_view_facts(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks);
// The view of the settings in force, as the page receives it.
nlohmann::ordered_json settings_view_json(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks);

core::CommandResult get_settings(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks);
core::CommandResult save_settings(const pet::PetApp& app, core::AppState& state, const SettingsEffects& effects,
                                 const nlohmann::json& args);

// The save stage: under the settings-save lock, the checked settings with the
// fields other commands own taken from the settings of the moment, written and
// installed unless equal to them. Answers the settings in force afterwards.
core::Sentence<settings::Config> save_checked_settings(core::AppState& state, const settings::Config& checked);

// Registers get_settings, save_settings, test_destination and pick_folder.
void register_settings_commands();

}  // namespace brivo::commands
