/*
 * Carries out the commands that change start at login and open a project page or the licenses
 * folder. Each hands its system call to core::blocking_job, whose result has two layers: the job
 * itself may fail, or the job may finish and return the system's own error. Details go to the log
 * and the caller gets a sentence. Only set_autostart changes settings: it saves the choice first
 * and puts the old one back if the system refuses.
 */
#include "commands/settings/system_commands.h"

#include "autostart/autostart.h"
#include "commands/routed_bodies.h"
#include "common/log.h"
#include "core/conventions.h"
#include "desktop/linux/gio_files.h"
#include "model_download/proposals.h"

#include <mutex>

namespace brivo::commands {
namespace {

constexpr TextPair kBrowserNotOpened{"Impossibile aprire il browser.", "Can't open the browser."};
constexpr TextPair kLicensesNotFound{"Cartella delle licenze non trovata.", "Licenses folder not found."};
// This sentence exists in Italian only.
constexpr const char* kUnknownPage = "pagina sconosciuta: {}";

// Asks the login item afresh, so the reply reports the state found after a change and not the
// value requested.
nlohmann::ordered_json status_json(const core::AppState& state) {
    return nlohmann::ordered_json::parse(autostart::autostart_status_json(autostart::autostart_status(state.login_item.get())));
}

// Puts back the choice remembered before the change; a failed save is only logged
// (the save pattern logs its error, the sentence follows at warn level).
void restore_choice(core::AppState& state, bool proposed, bool wanted) {
    // Takes no lock itself: set_autostart already holds config_save when it calls this. Only the
    // two autostart fields are assigned.
    auto restored = save_settings_change_held(state, core::kWhatAutostart, [&](settings::Config& config) {
        config.system.autostart_proposed = proposed;
        config.system.autostart_wanted = wanted;
    });
    if (!restored) log_warn(core::kCommandsLog, "{}", restored.error());
}

}  // namespace

// No value means an unknown page name. A known page with no configured address falls back to the
// README in the resources folder: "site" under an Italian interface with site_it empty gives the
// README, not the English site.
std::optional<std::string> project_page_address(std::string_view page, const shell::ProjectPages& pages,
                                                const std::filesystem::path& resources_dir) {
    std::string_view configured;
    if (page == "releases") {
        configured = pages.releases;
    } else if (page == "site") {
        configured = ui_language() == UiLanguage::Italian ? pages.site_it : pages.site_en;
    } else {
        return std::nullopt;
    }
    if (!configured.empty()) return std::string(configured);
    return desktop::file_uri(resources_dir / "README.md");
}

core::CommandResult set_autostart(const pet::PetApp&, core::AppState& state, const core::CommandCall& call) {
    auto enabled = shell::read_bool(call.args, "enabled", call.command);
    if (!enabled) return std::unexpected(enabled.error());
    // Must come before the job below, which dereferences login_item.
    if (!state.login_item) return std::unexpected(autostart::autostart_error_text(autostart::AutostartError::portable()));

    // Held until the function returns, so the save, the system change and a possible restore form
    // one unit for everyone who takes this lock.
    std::lock_guard saving(state.config_save);
    // Copied before the save; taken afterwards, it would hold the new choice and there would be
    // nothing to go back to.
    const settings::Config before = core::copy_settings(state);
    // Saving comes before the system change, so a failed save returns with the login item
    // untouched.
    if (auto saved = model_download::save_autostart_choice_held(state, *enabled); !saved) return std::unexpected(saved.error());

    auto changed = core::blocking_job([&] { return autostart::set_login_item(*state.login_item, *enabled); });
    std::string failure;
    // The job itself broke: its error goes to the log only, and the caller gets the general
    // internal error. The next branch is a refusal by the login item, whose own sentence is passed
    // on.
    if (!changed) {
        log_error(core::kCommandsLog, "avvio con il sistema interrotto: {}", changed.error());
        failure = core::kInternalError.str();
    } else if (!*changed) {
        log_error(core::kCommandsLog, "avvio con il sistema: {}", autostart::autostart_error_text(changed->error()));
        failure = autostart::autostart_error_text(changed->error());
    } else {
        log_info(core::kCommandsLog, "avvio con il sistema: {}", *enabled ? "attivo" : "spento");
        return status_json(state);
    }
    // Reached only after a failure. If both fields were false and switching on failed, both are
    // false again, and the caller still gets the original failure even when this restore fails.
    restore_choice(state, before.system.autostart_proposed, before.system.autostart_wanted);
    return std::unexpected(failure);
}

core::CommandResult open_project_page(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto page = shell::read_string(call.args, "page", call.command);
    if (!page) return std::unexpected(page.error());
    const auto address = project_page_address(*page, shell::project_pages(), state.paths.resources_dir);
    if (!address) return std::unexpected(fmt::format(fmt::runtime(kUnknownPage), *page));
    auto opened = core::blocking_job([&] { return app.platform->open_url(*address); });
    // The outer result is tested first because `*opened` may be read only when the job finished.
    // The text stays empty when both layers succeeded.
    const std::string error = !opened ? opened.error() : (!*opened ? opened->error().text() : std::string());
    if (!opened || !*opened) {
        log_warn(core::kCommandsLog, "apertura di {}: {}", *address, error);
        return std::unexpected(kBrowserNotOpened.str());
    }
    // Success with nothing to report: the result is a JSON null.
    return nullptr;
}

core::CommandResult open_licenses(const pet::PetApp& app, core::AppState& state, const core::CommandCall&) {
    const std::filesystem::path folder = state.paths.resources_dir / "licenses";
    // Not looked at beforehand: a missing folder is the opener's failure like any other.
    auto opened = core::blocking_job([&] { return app.platform->open_path(folder); });
    const std::string error = !opened ? opened.error() : (!*opened ? opened->error().text() : std::string());
    // Either layer of failure gives the same sentence; the log keeps the folder and the actual
    // error.
    if (!opened || !*opened) {
        log_warn(core::kCommandsLog, "licenze in {}: {}", folder.string(), error);
        return std::unexpected(kLicensesNotFound.str());
    }
    return nullptr;
}

// The bodies share one parameter list, even where a parameter goes unused, because
// with_pet_and_app_state wraps them all alike.
void register_system_commands() {
    core::register_command_body("set_autostart", commands::with_pet_and_app_state(set_autostart));
    core::register_command_body("open_project_page", commands::with_pet_and_app_state(commands::open_project_page));
    core::register_command_body("open_licenses", with_pet_and_app_state(commands::open_licenses));
}

}  // namespace brivo::commands
