/*
 * Answers the settings page's reads and saves. A save reads the edits, takes a snapshot of the
 * settings, validates and writes in a blocking job, then compares the snapshot with what was
 * stored to decide which running parts must be told, and answers with a newly built view. What
 * other modules supply comes through one shared set of hooks behind a mutex, copied out when a
 * command starts. A module that has not installed its hook by then is skipped for that command.
 */
#include "commands/settings/settings_commands.h"

#include "autostart/autostart.h"
#include "commands/routed_bodies.h"
#include "commands/settings/destination_commands.h"
#include "commands/settings/editable_settings_reader.h"
#include "common/log.h"
#include "common/system_language.h"
#include "common/utf8.h"
#include "llm/model_files.h"
#include "model_download/model_download.h"
#include "notices/watched_folder.h"
#include "ocr/ocr.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_services.h"
#include "settings/config_save.h"
#include "shell/app_config.h"
#include "shell/command_args.h"
#include "tidy/batch_destination.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <system_error>

namespace brivo::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPetLog = "brivo_lib::pet_state";
constexpr std::string_view kSaveCommand = "save_settings";

struct HooksCell {
    std::mutex mutex;
    SettingsHooks hooks;
};

// The cell is built on first use, so a module may install hooks during start-up without depending
// on the order in which static objects are built.
HooksCell& hooks_cell() {
    static HooksCell cell;
    return cell;
}

// Gives out a copy made under the lock. The hooks are then called without holding the mutex, and a
// later install does not change the set a running command works with.
SettingsHooks installed_hooks() {
    std::lock_guard lock(hooks_cell().mutex);
    return hooks_cell().hooks;
}

// Brings the running program in line with the saved settings, comparing them
// with the settings before the save; `page_dnd` is the page's do-not-disturb.
void apply_saved_settings(const pet::PetApp& app, const SettingsEffects& effects, const settings::Config& before,
                          const settings::Config& after, bool page_dnd) {
    // The folder is compared as a path, the types as an ordered list.
    const bool watch_changed = !(before.watch == after.watch);

    if (before.ui.language != after.ui.language) apply_ui_language(effects.language, after.ui.language);

    if (before.shortcut.enabled != after.shortcut.enabled || before.shortcut.keys != after.shortcut.keys) {
        // Calling an empty std::function throws, so a missing module is skipped. A failed job is
        // only logged: the settings are already stored by now, and the save still answers with the
        // view.
        if (effects.hooks.register_chat_shortcut) {
            if (auto job = core::blocking_job(effects.hooks.register_chat_shortcut); !job) {
                log_error(core::kCommandsLog, "scorciatoia: {}", job.error());
            }
        }
    }

    // True only when the permission goes from off to on. A save that leaves it on does not ask for
    // the download again.
    const bool low_memory_allowed = after.hardware.allow_low_ram && !before.hardware.allow_low_ram;
    // Switching off either habit is enough, for example climb_windows from true to false.
    // Switching one on sends no such message.
    const bool come_out = (before.pet.climb_windows && !after.pet.climb_windows) ||
                          (before.pet.hide_edges && !after.pet.hide_edges);

    if (before.pet.seasonal != after.pet.seasonal && app.shell) {
        nlohmann::ordered_json payload;
        payload["enabled"] = after.pet.seasonal;
        if (auto sent = app.shell->emit("kessa://seasonal", payload.dump()); !sent) {
            log_warn(kPetLog, "evento {} non inviato: {}", "kessa://seasonal", sent.error());
        }
    }
    // In program_settings_effects the readiness check copies the settings at the time of the call.
    // It has to run after the save, so that it already counts the new low-memory permission.
    if (low_memory_allowed && effects.model_ready && !effects.model_ready() && effects.ensure_model_download) {
        effects.ensure_model_download();
    }
    if (come_out) pet::send_engine(pet::EngineMsg::come_out());
    if (before.pet.size != after.pet.size) pet::send_engine(pet::EngineMsg::settings_changed());
    // Against the flag as it is now: the pet's menu may have changed it since.
    if (page_dnd != pet::is_dnd(app)) {
        // The flag comes straight from the page's edits. Validation copies no do-not-disturb value
        // into the config, so comparing `before` with `after` would not show the change.
        pet::set_dnd(app, page_dnd);
        pet::refresh_dnd_item(app);
    }
    if (watch_changed && effects.start_watching) {
        if (auto job = core::blocking_job(effects.start_watching); !job) {
            log_error(core::kCommandsLog, "cartella sorvegliata: {}", job.error());
        }
    }
}

bool folder_exists(const fs::path& path) {
    // The overload with an error code answers false instead of throwing, so a folder that cannot
    // be examined counts as missing.
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

// Replaces the whole set: a member left empty in `hooks` clears the one installed before.
void install_settings_hooks(SettingsHooks hooks) {
    std::lock_guard lock(hooks_cell().mutex);
    hooks_cell().hooks = std::move(hooks);
}

SettingsEffects program_settings_effects(const std::shared_ptr<const pet::PetApp>& app,
                                         const std::shared_ptr<core::AppState>& state) {
    SettingsEffects effects;
    effects.hooks = installed_hooks();
    const desktop::DesktopPlatform* platform = app->platform;
    effects.folders.is_directory = folder_exists;
    // Holds a plain pointer, so the platform has to outlive these effects. Without a platform no
    // folder counts as a network mount, and only the check on the path's text, is_network_path,
    // remains.
    effects.folders.is_network_mount = [platform](const fs::path& path) {
        return platform != nullptr && platform->is_network_volume(path);
    };
    effects.language.system_language = [] { return system_ui_language(); };
    effects.language.relabel_tray = effects.hooks.relabel_tray;
    effects.language.refresh_tray_menu = app->refresh_tray_menu;
    effects.language.refresh_undo_item = effects.hooks.refresh_undo_item;
    effects.language.window_exists = [](std::string_view label) { return shell::window_exists(label); };
    effects.language.set_title = [](std::string_view label, std::string_view title) -> std::expected<void, std::string> {
        if (auto set = shell::set_window_title(label, title); !set) return std::unexpected(set.error().text());
        return {};
    };
    effects.language.emit = [shell = app->shell](std::string_view event, std::string payload) {
        return shell->emit(event, std::move(payload));
    };
    // This and the next two effects capture shared pointers, which keep the app and the state
    // alive as long as the effects that use them. The settings are copied at each call and not
    // here, so a check made after a save sees the new values.
    effects.model_ready = [state] {
        return llm::model_ready(core::copy_settings(*state), state->hardware, state->paths.models_dir);
    };
    effects.ensure_model_download = [app] { model_download::ensure_model_download(app); };
    effects.start_watching = [app, state] {
        // Looked up when the job runs. With no notices state the job ends quietly and counts as
        // done.
        auto notices = notices::notices_state();
        if (!notices) return;
        notices::start_watching(notices::WatchApp{app, state, notices});
    };
    return effects;
}

ViewFacts current_view_facts(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks) {
    ViewFacts facts;
    facts.portable = state.paths.portable_root_dir.has_value();
    // Resolved from the default settings and not from those in force, so the page can show where
    // documents go when no main folder is chosen. If it cannot be resolved, the fact keeps its
    // initial value.
    if (auto root = tidy::resolve_destination_root(settings::default_config(), tidy::destination_place(state, app.platform))) {
        facts.default_destination = root->folder;
    }
    if (app.platform != nullptr) facts.downloads_dir = app.platform->downloads_dir();
    facts.data_dir = state.paths.data_dir;
    facts.version = std::string(shell::generate_app_context().identity.version);
    facts.db_available = state.store != nullptr;
    facts.dnd = pet::is_dnd(app);
    facts.ocr_supported = ocr::vision_supported_languages();
    facts.autostart = autostart::autostart_status(state.login_item.get());
    if (hooks.shortcut_failure) facts.shortcut_error = hooks.shortcut_failure();
    facts.system_language = system_ui_language();
    facts.ui_language = ui_language();
    return facts;
}

nlohmann::ordered_json settings_view_json(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks) {
    const settings::Config settings = core::copy_settings(state);
    const ViewFacts facts = current_view_facts(app, state, hooks);
    // The serialised text is parsed back into ordered_json, which keeps the keys in the order they
    // were written.
    return nlohmann::ordered_json::parse(serialize_settings_view(build_settings_view(settings, facts)));
}

core::CommandResult get_settings(const pet::PetApp& app, core::AppState& state, const SettingsHooks& hooks) {
    log_debug(core::kCommandsLog, "impostazioni lette dalla pagina");
    return settings_view_json(app, state, hooks);
}

core::Sentence<settings::Config> save_checked_settings(core::AppState& state, const settings::Config& checked) {
    return save_settings_change(state, core::kWhatSettings, [&checked](settings::Config& settings) {
        // `settings` holds the settings of this moment: what other commands own
        // survives; everything else is the page's.
        const settings::Config now = settings;
        // `checked` grew from a snapshot taken before validation, so its copy of the fields below
        // may be out of date. Without restoring them from `now`, a model stored by another command
        // in the meantime would be undone. A new setting that another command writes while the
        // page is open has to join this list.
        settings = checked;
        settings.model = now.model;
        settings.llm.ctx_size = now.llm.ctx_size;
        settings.llm.gpu_failed = now.llm.gpu_failed;
        settings.hardware.model_proposed = now.hardware.model_proposed;
        settings.system.autostart_proposed = now.system.autostart_proposed;
        settings.system.autostart_wanted = now.system.autostart_wanted;
        // The page never edits it; a welcome finished during the save stays finished.
        settings.ui.welcome_done = now.ui.welcome_done;
    });
}

core::CommandResult save_settings(const pet::PetApp& app, core::AppState& state, const SettingsEffects& effects,
                                 const nlohmann::json& args) {
    auto values_json = shell::read_record(args, "values", kSaveCommand, "struct EditableSettings");
    if (!values_json) return std::unexpected(values_json.error());
    auto values = read_editable_settings(*values_json);
    if (!values) return std::unexpected(shell::invalid_args_text("values", kSaveCommand, values.error()));
    auto move_confirmed = shell::read_bool(args, "moveConfirmed", kSaveCommand);
    if (!move_confirmed) return std::unexpected(move_confirmed.error());
    // Without the shortcut module its keys cannot be checked: the stored ones stay.
    if (!effects.hooks.parse_shortcut) values->shortcut.reset();

    // One snapshot serves both as the base validation builds on and as the old side of the
    // comparison in apply_saved_settings.
    const settings::Config before = core::copy_settings(state);
    const bool portable = state.paths.portable_root_dir.has_value();
    // Folder checks and the file write can take time, so they run as a blocking job. The lambda
    // refers to local variables, which works because the result is awaited here, before they go
    // out of scope.
    auto job = core::blocking_job([&]() -> core::Sentence<settings::Config> {
        auto checked = validate_settings(ValidationInput{*values, *move_confirmed, before, portable, state.machine_id,
                                                         effects.folders, effects.hooks.parse_shortcut});
        if (!checked) return std::unexpected(checked.error());
        return save_checked_settings(state, *checked);
    });
    // There are two layers of failure. The outer one means the job itself did not complete: it is
    // logged and answered with a general sentence. The inner one, tested next, carries the
    // sentence of a broken rule or of a failed save.
    if (!job) {
        log_error(core::kCommandsLog, "salvataggio impostazioni interrotto: {}", job.error());
        return std::unexpected(core::kInternalError.str());
    }
    if (!*job) return std::unexpected(job->error());

    // Compares with the settings the save stage returned and not with the page's edits, so fields
    // restored there are seen with their restored values.
    apply_saved_settings(app, effects, before, **job, values->dnd);
    // Built after the effects have run, so the page gets the cleaned values, such as trimmed
    // texts, and a shortcut failure reported by the registration just made.
    return settings_view_json(app, state, effects.hooks);
}

void register_settings_commands() {
    // The hooks are fetched at each call and not at registration, so modules that install theirs
    // later are still seen.
    core::register_command_body("get_settings", commands::with_pet_and_app_state([](const pet::PetApp& app, core::AppState& state,
                                                                         const core::CommandCall&) {
                                   return get_settings(app, state, installed_hooks());
                               }));
    core::register_command_body("save_settings", [](const core::CommandCall& call) -> core::CommandResult {
        auto state = core::app_state();
        if (!state) return std::unexpected(core::state_not_managed_text("AppState", call.command));
        auto app = pet::registered_pet_app();
        if (!app) return std::unexpected(core::state_not_managed_text("PetState", call.command));
        return save_settings(*app, *state, program_settings_effects(app, state), call.args);
    });
    register_destination_commands();
}

}  // namespace brivo::commands
