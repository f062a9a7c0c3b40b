// Start-up in order: language, portable folder and its lock, the executable, the
// host-cache journal, the demo folder and its lock, the shell's folders, the
// single-instance guard (normal mode), the shell, the set-up hook, the main loop.
// Every failure before the shell runs ends the program through startup_error.h.
#include "app/run.h"

#include "app/demo_folder.h"
#include "app/portable.h"
#include "app/process_end.h"
#include "app/program_paths.h"
#include "app/quit_path.h"
#include "app/run_mode.h"
#include "app/second_launch.h"
#include "app/setup.h"
#include "app/single_instance.h"
#include "app/startup_error.h"
#include "app/user_temp_dir.h"
#include "core/router.h"

#include "ask/ask.h"
#include "chat/chat_window.h"
#include "commands/chat/chat_commands.h"
#include "commands/menu/menu_events.h"
#include "commands/pdf/pdf_commands.h"
#include "commands/pet/ask_commands.h"
#include "commands/pet_page_commands.h"
#include "commands/reminders/notes_commands.h"
#include "commands/reminders/reminder_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/settings/system_commands.h"
#include "commands/tidy/confirm_command.h"
#include "commands/tidy/history_commands.h"
#include "commands/tidy/preview_commands.h"
#include "commands/welcome/welcome_commands.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/system_language.h"
#include "core/app_state_access.h"
#include "desktop/linux/gdk_shell.h"
#include "desktop/linux/linux_platform.h"
#include "desktop/rendering.h"
#include "focus/focus.h"
#include "menu/tray_menu.h"
#include "menu/tray_menu.h"
#include "notices/notices.h"
#include "pet_state/bubble.h"
#include "pet_state/clock.h"
#include "pet_state/linux/linux_pet_shell.h"
#include "pet_state/pet_app.h"
#include "shell/app_config.h"
#include "shell/probe.h"
#include "shell/shell.h"
#include "shortcut/shortcut.h"
#include "tidy/undo_item.h"

#include <X11/Xlib.h>
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace brivo::app {

int run(int argc, char** argv) { return run_app(argc, argv); }

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";

constexpr TextPair kNoExecutable{"Brivo non trova il proprio eseguibile: {}", "Brivo can't find its own executable: {}"};
constexpr TextPair kWontStart{"Brivo non parte: {}{}", "Brivo won't start: {}{}"};
constexpr TextPair kNotAnswering{"Brivo: è già aperta, ma non risponde: {}", "Brivo: it's already open but isn't answering: {}"};
constexpr TextPair kNoDisplay{"nessuno schermo disponibile (DISPLAY: {})", "no display available (DISPLAY: {})"};

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

StartupRecord warning(std::string text) { return {StartupRecord::Level::Warn, std::move(text)}; }

// The platform's start-up slots: the portable root, no App Translocation on this
// system, and the error dialog (on the main thread once the shell runs).
void install_platform_startup_operations() {
    desktop::install_startup_operations({
        .portable_root = [] { return portable_root(); },
        .translocated_portable_message = []() -> std::optional<std::string> { return std::nullopt; },
        .show_error_dialog =
            [](std::string_view title, std::string_view message) {
                if (shell::shell_started() && !on_main_thread()) {
                    on_main([title = std::string(title), message = std::string(message)] {
                        show_error_dialog(title, message);
                    });
                    return;
                }
                show_error_dialog(title, message);
            },
    });
}

// The run's mode, folders and locks (steps 2 to 7); ends the process when a folder
// or lock forbids the run.
struct PreparedRun {
    StartupContext context;
    std::optional<fs::path> portable_data;  // "data" in the portable root
    fs::path executable;

    // "logs" in the portable data folder, else the user's temporary folder, looked
    // up only when an error needs it.
    std::optional<fs::path> error_folder() const {
        if (portable_data) return *portable_data / "logs";
        auto temp = user_temp_dir(process_temp_dir_sources());
        return temp ? std::optional<fs::path>(*temp) : std::nullopt;
    }
};

PreparedRun prepare_run(const desktop::DesktopPlatform& platform, const std::vector<std::string>& args) {
    PreparedRun run;
    run.context.portable_root = platform.portable_root();
    if (run.context.portable_root) {
        auto prepared = prepare_portable_data_folder(*run.context.portable_root);
        if (!prepared) write_startup_error(std::nullopt, prepared.error());
        if (prepared->already_open) {
            show_error_dialog("Brivo", ALREADY_OPEN_HERE.str());
            end_process(0);
        }
        if (prepared->warning) run.context.records.push_back(warning(*prepared->warning));
        run.portable_data = prepared->data_folder;
    } else if (auto message = platform.translocated_portable_message()) {
        write_startup_error(std::nullopt, *message);
    }

    auto executable = current_executable();
    if (!executable) write_startup_error(run.error_folder(), fill(kNoExecutable, executable.error().text()));
    run.executable = *executable;
    if (run.portable_data) {
        for (const auto& line : platform.guest_cache_journal_start(*run.portable_data)) {
            const auto level = line.level == desktop::DeferredLogLine::Level::Warning ? StartupRecord::Level::Warn
                                                                                      : StartupRecord::Level::Info;
            run.context.records.push_back({level, line.text});
        }
    }

    const DemoRequest demo = demo_decision(args, env_value("BRIVO_DEMO"));
    if (demo.demo) {
        fs::path demo_folder;
        if (run.portable_data) {
            demo_folder = *run.portable_data / "demo";
        } else {
            auto temp = user_temp_dir(process_temp_dir_sources());
            if (!temp) write_startup_error(std::nullopt, demo_refusal_text(DEMO_FOLDER_NAME, temp.error().text()));
            demo_folder = *temp / DEMO_FOLDER_NAME;
        }
        auto data = prepare_demo_folder(demo_folder, ::getuid());
        if (!data) write_startup_error(std::nullopt, data.error());
        run.context.demo_data_folder = *data;
        run.context.demo_language = demo.language;
    }
    return run;
}

// Portable mode keeps what the shell's libraries write inside the data folder:
// Mesa's shader cache goes to its "cache" (WebKit's processes inherit the variable).
void keep_shader_cache_inside(const fs::path& data_folder) {
    const fs::path cache = data_folder / "cache";
    ::setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 1);
    desktop::note_program_environment("MESA_SHADER_CACHE_DIR");
}

// Without a graphics card WebKit would paint the composited windows' layers through
// GL too, in Mesa's software renderer ("SkiaGPUWorker" threads, where web processes
// have died); Skia's own CPU painting is cheaper there. Composition stays GL. The
// variable is read by WebKit's web processes, which inherit it.
void paint_web_layers_on_cpu() {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
    desktop::note_program_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

// Normal mode: the running copy's guard, or the end of this launch once it is
// handed over (status 0). A guard that cannot be had becomes a warning.
std::unique_ptr<SingleInstance> claim_or_hand_over(StartupContext& context) {
    auto folder = single_instance_folder();
    IoResult<InstanceClaim> claim = std::unexpected(folder ? IoError{} : folder.error());
    if (folder) claim = claim_single_instance(*folder, ::getuid(), deliver_second_launch);
    if (!claim) {
        context.records.push_back(warning(fmt::format("istanza unica non garantita ({}): {}",
                                                      folder ? folder->string() : std::string("-"),
                                                      claim.error().text())));
        return nullptr;
    }
    if (claim->handed_over) {
        if (claim->not_delivered) {
            std::fprintf(stderr, "%s\n", fill(kNotAnswering, *claim->not_delivered).c_str());
        }
        end_process(0);
    }
    return std::move(claim->first);
}

// The command bodies read the application state through this lookup: none until
// set-up has registered it.
void install_app_state_lookup() {
    core::install_app_state_lookup([]() -> std::optional<core::AppStateView> {
        auto state = core::app_state();
        if (!state) return std::nullopt;
        return core::AppStateView{state->paths.data_dir, state->paths.resources_dir,
                                      [state] { return copy_settings(*state); }};
    });
}

// The pet's handle: its shared state, the shell's windows, the platform and the
// clock, and the hooks of the chat window, the tray and the pet's menu.
std::shared_ptr<pet::PetApp> make_pet_app(const desktop::DesktopPlatform& platform) {
    auto pet_app = std::make_shared<pet::PetApp>();
    pet_app->shell = pet::make_linux_pet_shell();
    pet_app->platform = &platform;
    pet_app->clock = pet::make_system_clock();
    pet_app->settings = []() -> std::optional<settings::Config> {
        auto state = core::app_state();
        if (!state) return std::nullopt;
        return copy_settings(*state);
    };
    pet_app->focus_is_working = [] { return focus::focus_is_working(); };
    // The pet owns the hooks' handle, so they reach it by plain pointer.
    pet_app->place_chat_window = [pet = pet_app.get()] { chat::place_chat_window(*pet); };
    pet_app->open_chat_window = []() -> std::expected<void, std::string> {
        auto chat_app = chat::registered_chat_app();
        if (!chat_app) return std::unexpected(std::string("chat non pronta"));
        return chat::open_chat_window(*chat_app);
    };
    // The tray's check mark and focus item, and the pet's context menu (a task: it
    // reads the archive for the undo item).
    pet_app->set_dnd_check = [](bool on) { return menu::set_dnd_check(on); };
    pet_app->refresh_tray_menu = [pet = pet_app.get()] { menu::refresh_tray_menu(*pet); };
    pet_app->show_pet_menu = [] {
        spawn([] {
            if (auto pet = pet::registered_pet_app()) commands::show_pet_menu(commands::MenuEnv{pet, request_quit});
        });
    };
    return pet_app;
}

}  // namespace

int run_app(int argc, char** argv) {
    XInitThreads();
    install_quit_signals();
    g_set_prgname("brivo");
    gdk_set_allowed_backends("x11");
    install_platform_startup_operations();
    const desktop::DesktopPlatform& platform = desktop::linux_platform();

    // The system's language, then the run's mode, folders and locks.
    const UiLanguage system_language = system_ui_language();
    set_ui_language(system_language);
    PreparedRun run = prepare_run(platform, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));

    // The warnings for a won't-start message; the compiled-in context; the
    // shell's folders.
    const std::string warnings = collected_warnings(run.context.records);
    const shell::AppContext app_context = shell::generate_app_context();
    const auto user_folder = user_data_folder();
    auto folders = run_folders(run.context, user_folder);
    if (!folders) write_startup_error(run.error_folder(), fill(kWontStart, folders.error(), warnings));
    if (run.portable_data) keep_shader_cache_inside(*run.portable_data);

    // One running copy per user in normal mode; the command router with the
    // bodies that exist so far.
    std::unique_ptr<SingleInstance> instance;
    if (run_mode_of(run.context) == RunMode::Normal) instance = claim_or_hand_over(run.context);
    install_app_state_lookup();
    commands::register_pet_commands();
    commands::register_ask_commands();
    commands::register_reminder_commands();
    commands::register_tidy_commands();
    commands::register_confirm_command();
    commands::register_history_commands();
    commands::register_notes_commands();
    commands::register_welcome_commands();
    commands::register_system_commands();
    commands::register_settings_commands();
    commands::install_settings_hooks({
        .parse_shortcut = [](std::string_view keys) { return shortcut::parse_shortcut(keys); },
        .register_chat_shortcut =
            [] {
                if (auto pet = pet::registered_pet_app()) shortcut::register_chat_shortcut(*pet);
            },
        .shortcut_failure = [] { return shortcut::registered_shortcut(); },
        .relabel_tray = [](UiLanguage) { menu::relabel_tray_items(); },
        .refresh_undo_item = [] { tidy::start_refresh_undo_item(); },
    });
    commands::register_chat_commands();
    commands::register_pdf_commands();
    shell::set_command_handler(core::invoke_handler);

    // The shell (a portable run keeps no recent-files list on the host).
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        write_startup_error(run.error_folder(), fill(kWontStart, fill(kNoDisplay, display ? display : "-"), warnings));
    }
    mark_main_thread();
    if (run.portable_data) g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    const desktop::RenderingChoice rendering = desktop::detect_rendering();
    run.context.records.push_back({StartupRecord::Level::Info, desktop::rendering_log_text(rendering)});
    if (!rendering.accelerated) paint_web_layers_on_cpu();
    if (auto started = shell::start_shell(shell::ShellOptions{folders->data, !rendering.accelerated}); !started) {
        write_startup_error(run.error_folder(), fill(kWontStart, started.error().text(), warnings));
    }

    // The pet's shared state, before set-up fills it.
    const std::shared_ptr<pet::PetApp> pet_app = make_pet_app(platform);
    pet::register_pet_app(pet_app);
    shell::set_lost_drop_handler([](const std::string&, std::size_t) {
        spawn([] {
            if (auto pet = pet::registered_pet_app()) pet::tell_drop_lost(*pet);
        });
    });
    ask::register_ask_state(std::make_shared<ask::AskState>());
    notices::register_notices(std::make_shared<notices::Notices>());
#ifdef BRIVO_TEST_PROBE
    // Lets end-to-end tests run one pass of the notices job at once.
    shell::register_probe_operation("notices_pass", [pet_app] {
        auto state = core::app_state();
        auto notices = notices::notices_state();
        if (state && notices) notices::morning_brief_job(*pet_app, *state, *notices);
        return std::string("null");
    });
    // A line of the pet's, as any part of the program says one: {text, ttl_ms (none:
    // it stays)}.
    shell::register_probe_operation_with_args("say", [pet_app](const nlohmann::json& args) {
        const auto ttl = args.contains("ttl_ms") && args["ttl_ms"].is_number_unsigned()
                             ? std::optional<std::uint64_t>(args["ttl_ms"].get<std::uint64_t>())
                             : std::nullopt;
        pet::say(*pet_app, args.value("text", ""), pet::BubbleMood::Info, ttl);
        return std::string("null");
    });
    // The focus item of the menus, as e2e tests choose it.
    shell::register_probe_operation("toggle_focus", [pet_app] {
        focus::toggle_focus(*pet_app);
        return std::string("null");
    });
#endif

    // Set-up, then the main loop until a quit.
    auto state = on_app_setup(SetupInputs{
        .context = std::move(run.context),
        .user_data_folder = user_folder,
        .executable = run.executable,
        .platform = &platform,
        .pet = pet_app,
        .shell = desktop::gdk_shell_handle(),
        .system_language = system_language,
        .version = std::string(app_context.identity.version),
    });
    if (!state) {
        log_error(kLog, "set-up non riuscito: {}", state.error());
        std::fprintf(stderr, "Brivo: set-up non riuscito: %s\n", state.error().c_str());
        return 1;
    }
    shell::start_test_probe();
    if (!quit_requested_before_main_loop()) gtk_main();
    end_of_run(platform);
    return 0;
}

}  // namespace brivo::app
