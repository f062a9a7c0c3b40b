/*
 * Ends the welcome and ties the command names of the welcome and model panels to their bodies.
 * finish_welcome saves first, and only then closes the window, plays the animation and speaks, so
 * a failed save leaves the window open with its error. The greeting is chosen from the state at
 * that moment: memory, model file, then download record. The bodies reach the pet and the
 * application state through wrappers that look them up when a command is called.
 */
#include "commands/welcome/welcome_commands.h"

#include "commands/routed_bodies.h"
#include "commands/welcome/hardware_report.h"
#include "commands/welcome/model_commands.h"
#include "common/log.h"
#include "core/conventions.h"
#include "llm/model_files.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_services.h"
#include "shell/app_windows.h"

#include <mutex>

namespace brivo::commands {
namespace {

constexpr TextPair kReady{"Eccomi! Trascinami un documento e lo metto in ordine. Per parlarmi fai doppio clic su di me.",
                          "Here I am! Drag a document onto me and I'll file it. To talk to me, double-click me."};
constexpr TextPair kDownloading{"Intanto scarico il mio cervello: ti avviso io quando è pronto.",
                                "Meanwhile I'm downloading my brain: I'll let you know when it's ready."};
constexpr TextPair kLater{
    "Va bene: scarico il mio cervello la prossima volta che mi apri o quando mi dai un documento. Puoi farlo subito "
    "da Impostazioni, Modello.",
    "All right: I'll download my brain the next time you open me or when you give me a document. You can do it now "
    "from Settings, Model."};

// Both times are in milliseconds: the happy animation lasts 2.5 seconds, while the greeting stays
// for 8 so that it can be read.
constexpr std::uint64_t kHappyMs = 2500;
constexpr std::uint64_t kGreetingMs = 8000;

// The model commands need the handle itself: a download task keeps it.
core::CommandBody with_handle_and_state(
    std::function<core::CommandResult(const core::PetHandle&, core::AppState&, const core::CommandCall&)> body) {
    return with_app_state([body = std::move(body)](core::AppState& state, const core::CommandCall& call) {
        // Looked up at each call and not at registration, so commands may be registered before the
        // pet exists. Until then a call is answered with an error text.
        const auto handle = pet::registered_pet_app();
        if (!handle) return core::CommandResult(std::unexpected(core::state_not_managed_text("PetState", call.command)));
        return body(handle, state, call);
    });
}

}  // namespace

// The order matters: with too little memory, a promise to download would be wrong, and a model
// that is ready makes a running download irrelevant to the greeting.
std::string welcome_greeting(core::AppState& state) {
    if (model_download::memory_is_low(state)) return model_download::format_gb_memory_text(state.hardware.total_ram);
    if (llm::model_ready(core::copy_settings(state), state.hardware, state.paths.models_dir)) return kReady.str();
    bool downloading = false;
    {
        // Held only for the null test, so the texts are built without the lock.
        std::lock_guard lock(state.download.mutex);
        downloading = state.download.value != nullptr;
    }
    return downloading ? kDownloading.str() : kLater.str();
}

core::CommandResult open_welcome(const core::CommandCall&) {
    if (auto opened = shell::open_welcome_window(); !opened) return std::unexpected(opened.error().text());
    return nullptr;
}

// `close` is read before anything is saved, so a bad argument changes nothing.
core::CommandResult finish_welcome(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto close = shell::read_bool(call.args, "close", call.command);
    if (!close) return std::unexpected(close.error());
    // Both flags go into one save. With `model_proposed` set, the next start does not ask again
    // about a model the user has just dealt with in the welcome.
    auto saved = core::save_settings_change(state, core::kWhatWelcomeEnd, [](settings::Config& settings) {
        settings.ui.welcome_done = true;
        settings.hardware.model_proposed = true;
    });
    if (!saved) return std::unexpected(saved.error());
    // Without `close` the command only records the end of the welcome; the window stays and the
    // pet keeps quiet.
    if (!*close) return nullptr;

    if (app.shell && app.shell->window_exists(kWelcomeWindow)) {
        // A window that will not close is only logged: the welcome is already saved as done, and
        // the greeting still follows.
        if (auto closed = app.shell->close(kWelcomeWindow); !closed)
            log_warn(core::kCommandsLog, "chiusura del benvenuto: {}", closed.error());
    }
    pet::play_anim_for(app, pet::Anim::Happy, kHappyMs);
    pet::speak_unless_chat(app, welcome_greeting(state), pet::BubbleMood::Info, kGreetingMs, std::nullopt);
    return nullptr;
}

// The names are what the pages call, so they must match the page side exactly. set_model and
// delete_model use the wrapper that passes the handle on, because they may start or stop
// downloads.
void register_welcome_commands() {
    core::register_command_body("get_hardware", commands::with_pet_and_app_state(commands::get_hardware));
    core::register_command_body("set_model", with_handle_and_state(commands::set_model));
    core::register_command_body("delete_model", with_handle_and_state(delete_model));
    core::register_command_body("open_welcome", commands::open_welcome);
    core::register_command_body("finish_welcome", commands::with_pet_and_app_state(commands::finish_welcome));
}

}  // namespace brivo::commands
