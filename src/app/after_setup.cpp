#include "app/after_setup.h"

#include "app/start_at_login.h"

#include "common/demo_inbox.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "demo/demo.h"
#include "focus/focus.h"
#include "llm/server.h"
#include "notices/notices.h"
#include "notices/watched_folder.h"
#include "organizer/folder_language.h"
#include "pause/pause.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_frame.h"
#include "pet_state/pet_services.h"
#include "pet_state/pet_window.h"
#include "settings/config_save.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLog = "brivo_lib";

constexpr auto kTickPeriod = 5s;
// A first start on a busy machine can take well over ten seconds to load the bubble
// page; a line said before it listens is lost.
constexpr auto kBubblePatience = 60s;
// The pet's window shows once its page has drawn the first pose; a page that takes
// longer does not keep the pet off the screen for longer than this.
constexpr auto kPetPagePatience = 10s;
constexpr auto kPageCheck = 25ms;
constexpr std::uint64_t kNoticeTtlMs = 8000;
constexpr std::uint64_t kConfusedMs = 4000;
constexpr std::string_view kFallbackBackupName = "config.json.bak";

constexpr TextPair kSettingsDamaged{
    "Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in {}.",
    "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in {}."};

constexpr TextPair kDemoHint{
    "Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella «{}».",
    "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"{}\" folder."};

void let_the_mouse_through_the_bubble(const pet::PetApp& pet) {
    if (!pet.shell->window_exists(pet::kBubbleWindow)) return;
    if (auto done = pet.shell->set_ignore_cursor_events(pet::kBubbleWindow, true); !done) {
        log_warn(kLog, "fumetto non click-through: {}", done.error());
    }
}

// Waits until `ready` holds (empty: at once), at most `patience`; false when it never did.
bool wait_for_page(const AfterSetupEnv& env, const std::function<bool()>& ready, std::chrono::seconds patience) {
    if (!ready) return true;
    pet::Clock& clock = *env.pet->clock;
    const auto deadline = clock.now() + patience;
    while (!ready()) {
        if (clock.now() >= deadline) return false;
        clock.sleep_for(kPageCheck);
    }
    return true;
}

void put_the_pet_on_screen(const AfterSetupEnv& env) {
    const pet::PetApp& pet = *env.pet;
    if (!pet.shell->window_exists(pet::kPetWindow)) {
        log_error(kLog, "finestra della ketta mancante");
        return;
    }
    // Sized, placed and shown together once the page has drawn the pet: a window
    // left unshown in between would keep a size and place the window manager has
    // not taken yet, and the pet would show where the start-up did not put it.
    if (!wait_for_page(env, env.pet_page_ready, kPetPagePatience)) {
        log_warn(kLog, "la pagina della ketta non ha ancora disegnato: la mostro lo stesso");
    }
    const double scale = env.state ? pet::pet_scale(copy_settings(*env.state).pet.size) : 1.0;
    pet::size_pet_window(pet, scale);
    pet::seat_pet_at_start(pet);
    pet::show_pet_window(pet, true);
}

void wait_for_the_bubble_page(const AfterSetupEnv& env) {
    if (!wait_for_page(env, env.bubble_listens, kBubblePatience)) {
        log_warn(kLog, "la pagina del fumetto non ascolta ancora: i messaggi di avvio potrebbero perdersi");
    }
}

void tell_damaged_settings(const AfterSetupEnv& env) {
    const pet::PetApp& pet = *env.pet;
    pet.clock->sleep_for(1s);
    const std::uint64_t generation = pet::set_pet_anim(pet, pet::Anim::Confused, pet::Facing::Keep, std::nullopt);
    pet::return_to_idle_later(pet, generation, kConfusedMs);
    std::optional<fs::path> config_path;
    if (env.state) config_path = env.state->paths.config_path;
    std::string text = damaged_settings_text(config_path);
    pet::play_sound(pet, pet::Sound::Error);
    pet::show_bubble(pet, pet::BubbleLine{std::move(text), pet::BubbleMood::Error, kNoticeTtlMs, std::nullopt});
}

void tell_archive_notice(const pet::PetApp& pet, std::string notice, bool after_settings_line) {
    // The settings line stays 8 s: the archive line waits for it to go.
    pet.clock->sleep_for(after_settings_line ? 9s : 1s);
    pet::play_sound(pet, pet::Sound::Error);
    pet::show_bubble(pet, pet::BubbleLine{std::move(notice), pet::BubbleMood::Error, kNoticeTtlMs, std::nullopt});
}

void tell_memory_notice(const pet::PetApp& pet, std::string notice) {
    pet.clock->sleep_for(2s);
    pet::speak_unless_chat(pet, std::move(notice), pet::BubbleMood::Info, kNoticeTtlMs, std::nullopt);
}

// Stopped work is finished on a task of its own: reading a big file back may take
// seconds, and nothing else of the start waits for it. Its lines come after the
// start-up's own, each of which stays about 9 s.
void finish_stopped_work(const AfterSetupEnv& env, const AfterSetupInputs& inputs, bool demo) {
    if (!env.finish_stopped_work) return;
    const int lines_before = int{inputs.settings_damaged} + int{inputs.archive_notice.has_value()} +
                             int{inputs.memory_notice.has_value()} + int{demo};
    const std::chrono::seconds delay = 2s + 9s * lines_before;
    spawn([env, delay] { env.finish_stopped_work([&env] { wait_for_the_bubble_page(env); }, delay); });
}

// Names the sample inbox, then shows it in the file manager. The inbox name
// follows the folder-name language, which a demo sets to its content language,
// so this is the folder set-up filled.
void tell_demo_hint(const pet::PetApp& pet, const fs::path& documents) {
    const fs::path inbox = demo::demo_inbox_path(documents, organizer::folder_language());
    pet.clock->sleep_for(2s);
    pet::speak_unless_chat(pet, fill(kDemoHint, inbox.filename().string()), pet::BubbleMood::Info, kNoticeTtlMs,
                           std::nullopt);
    if (!pet.platform) return;
    // A job that itself fails is dropped in silence: the hint was said.
    (void)run_blocking([&pet, &inbox] {
        if (auto shown = pet.platform->reveal_path(inbox); !shown) {
            log_warn(kLog, "demo: cartella dei documenti non mostrata: {}", shown.error().text());
        }
    });
}

// Start at login follows what the system has; file work, so on the blocking pool.
void refresh_start_at_login(core::AppState& state) {
    if (!run_blocking([&state] { update_launch_agent(state); })) {
        log_error(kLog, "avvio con il sistema: {}", "lavoro interrotto da un errore");
    }
}

void register_the_chat_shortcut(const AfterSetupEnv& env) {
    if (!run_blocking([&env] { env.register_shortcut(); })) {
        log_error(kLog, "scorciatoia: {}", "lavoro interrotto da un errore");
    }
}

// The watched folder's watcher starts last: its baseline may take a while on a big folder.
void start_watching_at_start(const AfterSetupEnv& env) {
    auto notices = notices::notices_state();
    if (!env.state || !notices) return;
    const notices::WatchApp app{env.pet, env.state, notices};
    if (!run_blocking([&app] { notices::start_watching(app); })) {
        log_error(kLog, "cartella sorvegliata: {}", "lavoro interrotto da un errore");
    }
}

}  // namespace

std::string damaged_settings_text(const std::optional<fs::path>& config_path) {
    std::string name(kFallbackBackupName);
    if (config_path) {
        if (auto backup = settings::config_backup_path(*config_path)) {
            const std::string file_name = backup->filename().string();
            if (!file_name.empty()) name = file_name;
        }
    }
    return fill(kSettingsDamaged, name);
}

bool portable_root_gone(const fs::path& root) {
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    return error || !fs::is_directory(status);
}

void run_start_up_sequence(const AfterSetupEnv& env, const AfterSetupInputs& inputs) {
    const pet::PetApp& pet = *env.pet;
    let_the_mouse_through_the_bubble(pet);
    put_the_pet_on_screen(env);
    if (env.start_pet_engine) env.start_pet_engine();
    if (env.pet_is_there) env.pet_is_there();
    const std::optional<fs::path> demo_documents = demo_inbox();
    finish_stopped_work(env, inputs, demo_documents.has_value());
    // Whatever is due: the shortcut's failure line and the start-up task's lines
    // would be lost too.
    wait_for_the_bubble_page(env);
    if (inputs.settings_damaged) tell_damaged_settings(env);
    if (inputs.archive_notice) tell_archive_notice(pet, *inputs.archive_notice, inputs.settings_damaged);
    if (inputs.memory_notice) tell_memory_notice(pet, *inputs.memory_notice);
    if (demo_documents) tell_demo_hint(pet, *demo_documents);
    if (env.start_startup_task) env.start_startup_task();
    if (env.state) refresh_start_at_login(*env.state);
    if (env.register_shortcut) register_the_chat_shortcut(env);
    if (env.refresh_undo_item) env.refresh_undo_item();
    start_watching_at_start(env);
}

TickSteps tick_steps(const AfterSetupEnv& env) {
    const std::shared_ptr<core::AppState> state = env.state;
    TickSteps steps;
    steps.portable_root_gone = [state] {
        return state && state->paths.portable_root_dir && portable_root_gone(*state->paths.portable_root_dir);
    };
    steps.stop_server = [state] {
        if (state) llm::stop_server(state->llm);
    };
    steps.quit = env.quit ? env.quit : [] {};
    steps.focus_step = [pet = env.pet] { focus::focus_step(*pet); };
    steps.break_step = [pet = env.pet] { pause::break_step(*pet); };
    steps.idle_stop = [state] {
        if (state) llm::stop_if_idle(state->llm, copy_settings(*state).llm.idle_shutdown_secs);
    };
    steps.arrivals = [pet = env.pet, state] {
        auto notices = notices::notices_state();
        if (state && pet && notices) notices::hand_over_arrivals(notices::WatchApp{pet, state, notices});
    };
    steps.notices_job = [pet = env.pet, state] {
        auto notices = notices::notices_state();
        if (!state || !pet || !notices) return;
        // The tick task is already on the pool: the pass runs here and is awaited.
        try {
            notices::morning_brief_job(*pet, *state, *notices);
        } catch (const std::exception& e) {
            log_error(kLog, "scadenze: {}", e.what());
        } catch (...) {
            log_error(kLog, "scadenze: {}", "errore sconosciuto");
        }
    };
    return steps;
}

bool run_tick(const TickSteps& steps, std::uint64_t n) {
    if (steps.portable_root_gone()) {
        steps.stop_server();
        steps.quit();
        return false;
    }
    if (steps.arrivals) steps.arrivals();
    if (steps.focus_step) steps.focus_step();
    if (steps.break_step) steps.break_step();
    if (n % 2 == 0) steps.idle_stop();
    if (n % 12 == 11 && steps.notices_job) steps.notices_job();
    return true;
}

void run_tick_loop(pet::Clock& clock, const TickSteps& steps) {
    pet::Clock::time_point deadline = clock.now();
    for (std::uint64_t n = 0;; ++n) {
        clock.sleep_until(deadline);
        if (!run_tick(steps, n)) return;
        deadline += kTickPeriod;
    }
}

void after_setup_task(const AfterSetupEnv& env, const AfterSetupInputs& inputs) {
    run_start_up_sequence(env, inputs);
    run_tick_loop(*env.pet->clock, tick_steps(env));
}

void spawn_after_setup_task(AfterSetupEnv env) {
    AfterSetupInputs inputs = take_after_setup_inputs().value_or(AfterSetupInputs{});
    spawn([env = std::move(env), inputs = std::move(inputs)] { after_setup_task(env, inputs); });
}

}  // namespace brivo::app
