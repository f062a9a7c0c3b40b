#include "app/setup.h"

#include "app/after_setup.h"
#include "app/after_setup_inputs.h"
#include "app/archive_at_start.h"
#include "app/program_paths.h"
#include "app/quit_path.h"
#include "app/run_model.h"
#include "app/second_launch.h"
#include "app/server_lookup.h"
#include "app/settings_at_start.h"
#include "app/skin_install.h"
#include "app/start_at_login.h"
#include "app/stopped_work.h"
#include "common/text.h"

#include "chat/chat_toggle.h"
#include "commands/menu/menu_events.h"
#include "commands/welcome/startup_task.h"
#include "common/demo_inbox.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/time.h"
#include "demo/demo.h"
#include "focus/focus.h"
#include "menu/shell_tray.h"
#include "menu/tray_menu.h"
#include "pet_state/engine.h"
#include "pet_state/pet_events.h"
#include "pet_state/state_file.h"
#include "shell/probe.h"
#include "shell/shell.h"
#include "shortcut/keybinder_facility.h"
#include "shortcut/shortcut.h"
#include "store/machine_adoption.h"
#include "tidy/undo_item.h"

#include <fmt/core.h>

#include <cstdlib>
#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";

constexpr TextPair kNoUserFolder{"cartella dati per utente non disponibile (XDG_DATA_HOME e HOME non impostate)",
                                 "no per-user data folder (XDG_DATA_HOME and HOME are not set)"};

// End-to-end tests leave the start-up task out unless they are about it: it would
// open the welcome window or fetch a model in the middle of every other test.
bool startup_task_left_out() {
#ifdef BRIVO_TEST_PROBE
    const char* value = std::getenv("BRIVO_TEST_NO_STARTUP_TASK");
    return value != nullptr && *value != '\0';
#else
    return false;
#endif
}

std::expected<void, std::string> make_folders(std::initializer_list<const fs::path*> folders) {
    for (const fs::path* folder : folders) {
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error) {
            return std::unexpected(fmt::format("cartella {} non creata: {}", folder->string(),
                                               IoError::from_errno(error.value()).text()));
        }
    }
    return {};
}

void write_startup_records(const StartupContext& context) {
    for (const auto& record : context.records) {
        if (record.level == StartupRecord::Level::Warn) {
            log_warn(kLog, "{}", record.text);
        } else {
            log_info(kLog, "{}", record.text);
        }
    }
}

fs::path resources_folder(const fs::path& executable_folder) {
    if (auto resources = resources_folder_for(executable_folder)) return *resources;
    log_info(kLog, "cartella delle risorse della shell non disponibile ({} e {} non sono cartelle): uso {}",
             (executable_folder / "resources").string(), installed_library_folder(executable_folder).string(),
             executable_folder.string());
    return executable_folder;
}

// The sample inbox, and the documents folder recorded for the rest of the
// program whether or not the samples could be made.
void make_demo_documents(const fs::path& documents, UiLanguage language, const Date& today,
                         const fs::path& library_folder) {
    const fs::path inbox = demo::demo_inbox_path(documents, language);
    auto written = demo::create_demo_documents(inbox, language, today, library_folder);
    if (written) {
        log_info(kLog, "demo: {} documenti finti in {}", written->size(), documents.string());
    } else {
        log_error(kLog, "demo: documenti finti non creati: {}", written.error());
    }
    set_demo_inbox(documents);
}

// The global shortcut's key grab; without it the settings page says so.
void install_global_shortcut(const std::shared_ptr<const pet::PetApp>& pet) {
    auto facility = shortcut::make_keybinder_facility([pet](shortcut::KeyState state) {
        shortcut::on_global_shortcut(state, [pet] { chat::toggle_chat_from_shortcut(*pet); });
    });
    if (!facility) {
        log_error(shortcut::kLogTarget, "scorciatoia globale non disponibile: {}", facility.error());
        shortcut::store_registered_shortcut(shortcut::facility_missing_text());
        return;
    }
    shortcut::install_shortcut_facility(*facility);
}

void build_tray(const commands::MenuEnv& menus, const fs::path& resources) {
    auto tray = menu::build_program_tray(*menus.pet, resources,
                                         [menus](const std::string& id) { commands::on_menu_event(menus, id); });
    if (!tray) {
        log_error(kLog, "icona nel tray non disponibile: {}", tray.error());
        return;
    }
    menu::register_tray_menu(*tray);
}

#ifdef BRIVO_TEST_PROBE
// "menu_event" {"item": id}: a menu choice as if clicked, for end-to-end tests.
void register_menu_probe(const commands::MenuEnv& menus) {
    shell::register_probe_operation_with_args("menu_event", [menus](const nlohmann::json& args) {
        commands::on_menu_event(menus, args.value("item", ""));
        return std::string("null");
    });
}
#endif

}  // namespace

std::expected<RunFolders, std::string> run_folders(const StartupContext& context,
                                                   const std::optional<fs::path>& user_data_folder) {
    RunFolders folders;
    if (context.portable_root) {
        folders.data = *context.portable_root / "data";
    } else if (user_data_folder) {
        folders.data = *user_data_folder;
    } else {
        return std::unexpected(kNoUserFolder.str());
    }
    folders.effective_data = context.demo_data_folder.value_or(folders.data);
    folders.models = folders.data / "models";
    folders.logs = folders.effective_data / "logs";
    return folders;
}

std::expected<std::shared_ptr<core::AppState>, std::string> on_app_setup(const SetupInputs& inputs) {
    const StartupContext& context = inputs.context;
    const desktop::DesktopPlatform& platform = *inputs.platform;
    const RunMode mode = run_mode_of(context);
    const bool demo = mode == RunMode::Demo;

    // Folders (a demo run shares the models folder and does not make it).
    auto folders = run_folders(context, inputs.user_data_folder);
    if (!folders) return std::unexpected(folders.error());
    auto made = demo ? make_folders({&folders->effective_data, &folders->logs})
                     : make_folders({&folders->effective_data, &folders->models, &folders->logs});
    if (!made) return std::unexpected(made.error());

    // Log, and the lines start-up kept for it.
    if (auto installed = install_log(LogOptions{.folder = folders->logs}); !installed) {
        return std::unexpected(fmt::format("log non installato: {}", installed.error().text()));
    }
    log_info(kLog, "Brivo {} avviata in modalità {}, dati in {}", inputs.version, run_mode_word(mode),
             folders->effective_data.string());
    write_startup_records(context);

    // Settings and languages.
    std::optional<DemoSettingsFacts> demo_facts;
    if (demo) demo_facts = DemoSettingsFacts{*context.demo_data_folder, context.demo_language};
    auto settings = settings_at_start(folders->effective_data, demo_facts, folders->models, inputs.system_language);
    if (!settings) return std::unexpected(fmt::format("impostazioni della demo non scritte: {}", settings.error()));
    settings::Config config = std::move(settings->config);
    const fs::path config_path = folders->effective_data / "config.json";
    app::apply_languages(config, config_path, inputs.system_language);
    if (context.portable_root) app::apply_portable_override(config);

    // Executable, resources, the shell handle.
    const fs::path executable_folder = inputs.executable.parent_path();
    if (executable_folder.empty()) {
        return std::unexpected(fmt::format("l'eseguibile {} non ha una cartella", inputs.executable.string()));
    }
    const fs::path resources = resources_folder(executable_folder);
    install_skin(resources, folders->effective_data);
    platform.setup_app(inputs.shell);

    // The pet's mood, energy and do-not-disturb from state.json.
    pet::load_vitals(*inputs.pet, folders->effective_data);

    // The PDF engine's folder, also the model server's library folder.
    const fs::path library_folder = resolve_library_folder(executable_folder, resources);

    // Demo documents; the language and today's date serve the sample reminders too.
    const UiLanguage demo_language = context.demo_language.value_or(inputs.system_language);
    const Date today = local_now().date;
    if (demo && settings->demo_documents_folder) {
        make_demo_documents(*settings->demo_documents_folder, demo_language, today, library_folder);
    }

    // Hardware (a portable copy leaves the host's GPU alone).
    const desktop::HardwareInfo hardware = platform.probe_hardware(!context.portable_root.has_value());
    log_info(kLog, "memoria: {} totali, {} libera, GPU {}", format_gigabytes(hardware.total_ram),
             format_gigabytes(hardware.available_ram), desktop::debug_text(hardware.gpu));

    // This run's model, the server's paths, a server left by an earlier run.
    RunModelChoice choice = choose_run_model(config, hardware, folders->models);
    const fs::path server_executable = find_server_executable(executable_folder, context.portable_root.has_value());
    const ServerPaths server = server_paths(server_executable, folders->models, folders->logs,
                                            folders->effective_data, demo, choice.run_model, library_folder);
    platform.kill_orphan_server(server.pid_file);
    llm::LlmServerSetup llm_setup{server.executable, library_folder, server.log_file, server.pid_file,
                                  config.llm,        server.model,   choice.run_model.ctx_size};

    // Start at login (normal mode only).
    std::shared_ptr<const autostart::LoginItem> login_item = login_item_for_run(mode, inputs.executable);

    // Archive and this computer's identity.
    ArchiveAtStart archive = open_archive_at_start(folders->effective_data, context.portable_root);
    if (demo && archive.store) demo::seed_demo_reminders(*archive.store, demo_language, today);
    store::adopt_machine_identity_at_start(archive.store.get(), config, config_path, platform.this_machine_id(),
                                    platform.legacy_machine_id());

    // The shared state.
    auto state = std::make_shared<core::AppState>(core::AppStateSetup{
        .llm = std::move(llm_setup),
        .config = std::move(config),
        .paths = core::AppPaths{folders->effective_data, resources, config_path, folders->models, library_folder,
                          context.portable_root},
        .store = archive.store,
        .machine_id = platform.this_machine_id(),
        .hardware = hardware,
        .login_item = std::move(login_item),
    });
    core::register_app_state(state);
    // The focus timer starts idle; its clock counts from now.
    focus::register_focus_state(focus::make_focus_state(*inputs.pet->clock));

    // Menu choices, the global shortcut, the tray.
    if (inputs.native_menus) {
        const commands::MenuEnv menus{inputs.pet, request_quit};
#ifdef BRIVO_TEST_PROBE
        register_menu_probe(menus);
#endif
        install_global_shortcut(inputs.pet);
        build_tray(menus, resources);
    }

    // What the after-setup task will tell the user, and the task.
    store_after_setup_inputs(
        {settings->damaged, std::move(archive.notice), std::move(choice.memory_notice)});
    if (inputs.start_after_setup_task) {
        // What a tidy-up or an undo stopped in the middle left behind is finished
        // once the pet shows; until then no confirmation, undo or clear may start.
        // With nothing left, nothing waits.
        const bool recovery_due = close_gate_for_stopped_work(folders->effective_data);
        spawn_after_setup_task(AfterSetupEnv{
            inputs.pet, state, request_quit,
            [] { return shell::page_listens(pet::kBubbleWindow, pet::kSayEvent); },
            [] { return shell::page_listens(pet::kPetWindow, pet::kVisibleEvent); },
            [pet = inputs.pet] { pet::start_pet_engine(pet); },
            [pet = inputs.pet] {
                if (!startup_task_left_out()) spawn([pet] { commands::startup_task(pet); });
            },
            [pet = inputs.pet] { shortcut::register_chat_shortcut(*pet); },
            [] { tidy::start_refresh_undo_item(); },
            answer_held_second_launches,
            [pet = inputs.pet, state, recovery_due](std::function<void()> wait_for_bubble,
                                                    std::chrono::seconds first_line_delay) {
                finish_stopped_work(
                    StoppedWorkEnv{pet, state, std::move(wait_for_bubble), first_line_delay, recovery_due});
            }});
    }
    return state;
}

}  // namespace brivo::app
