/*
 * Makes the start-at-login offer and saves its answer, and holds small helpers for the model
 * proposal. A finished tidy-up passes the due check, claims `autostart_offer_open` and spawns a
 * task that waits, asks, saves the choice and then turns the login item on. The saved
 * `autostart_proposed` silences the offer for good, while the open flag only covers the one under
 * way. The task speaks a "yes" outcome only after `config_save` is released.
 */
#include "model_download/proposals.h"

#include "ask/ask.h"
#include "autostart/autostart.h"
#include "common/log.h"
#include "common/runtime.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"

#include <mutex>
#include <optional>
#include <string>

namespace brivo::model_download {

namespace {

// Both fields change in one save. A "no" sets `autostart_proposed` too, which is what keeps
// `autostart_offer_due` false from then on.
void set_choice(settings::Config& config, bool wanted) {
    config.system.autostart_proposed = true;
    config.system.autostart_wanted = wanted;
}

// What the offer shows once the settings-save lock is released.
enum class OfferEnd { Silent, TurnedOn, Refused };

}  // namespace

core::Sentence<settings::Config> save_autostart_choice(core::AppState& state, bool wanted) {
    return save_settings_change(state, core::kWhatAutostart, [wanted](settings::Config& config) { set_choice(config, wanted); });
}

core::Sentence<settings::Config> save_autostart_choice_held(core::AppState& state, bool wanted) {
    return save_settings_change_held(state, core::kWhatAutostart, [wanted](settings::Config& config) { set_choice(config, wanted); });
}

core::Sentence<settings::Config> save_model_answer(core::AppState& state, const TextPair& what) {
    return save_settings_change(state, what, [](settings::Config& config) { config.hardware.model_proposed = true; });
}

void tell_answer_not_saved(const pet::PetApp& app, std::string_view text) {
    pet::play_sound(app, pet::Sound::Error);
    pet::show_bubble(app, pet::BubbleLine{fill(kMightAskAgain, text), pet::BubbleMood::Error, 7000, std::nullopt});
}

// Works on a copy, so the caller's facts keep their GPU.
desktop::HardwareInfo usable_hardware(const desktop::HardwareInfo& facts, bool gpu_unusable) {
    desktop::HardwareInfo usable = facts;
    if (gpu_unusable) usable.gpu.reset();
    return usable;
}

// The run flag counts on its own, so a GPU failure matters even while the saved settings do not
// show it.
bool gpu_is_unusable(const core::AppState& state, const settings::Config& settings) {
    return settings.llm.gpu == settings::GpuMode::Off || settings.llm.gpu_failed || state.llm.gpu_failed_run.load();
}

std::expected<void, autostart::AutostartError> enable_login_item_task(const core::AppState& state) {
    if (!state.login_item) return std::unexpected(autostart::AutostartError::portable());
    return autostart::set_login_item(*state.login_item, true);
}

bool autostart_offer_due(core::AppState& state) {
    const autostart::LoginItem* item = state.login_item.get();
    // The null test must come first, since `item->refusal` reads through the pointer. The open
    // flag is only peeked at here; the exchange in `offer_autostart_after_tidy_up` decides.
    if (item == nullptr || item->refusal || state.autostart_offer_open.load()) return false;
    if (core::copy_settings(state).system.autostart_proposed) return false;
    return !autostart::autostart_enabled(item);
}

void autostart_proposal(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state) {
    if (!app || !state) return;
    // Over once answered and saved, or left unanswered: only then may a later
    // tidy-up make it again.
    struct Closes {
        core::AppState& state;
        // Runs on every return below, after the inner block has let go of `config_save`.
        ~Closes() { state.autostart_offer_open.store(false); }
    } closes{*state};
    app->clock->sleep_for(kAutostartOfferDelay);
    auto answer = ask::ask(*app, kAutostartQuestion.str(),
                           {ask::ask_button("yes", kAutostartYes.str()), ask::ask_button("no", kAutostartNo.str())});
    if (!answer) {
        log_warn(core::kCommandsLog, "proposta dell'avvio con il sistema non mostrata: {}", answer.error());
        return;
    }
    // Not answered in time, or the window closed: nothing saved, the offer comes again.
    if (!*answer) return;
    // Two layers: the outer one fails when the question could not be shown, the inner one is empty
    // when nobody answered. The text must match the "yes" button's id; any other answer counts as
    // a no.
    const bool wanted = **answer == "yes";

    OfferEnd end = OfferEnd::Silent;
    std::string refusal;
    {
        std::unique_lock saving(state->config_save);
        if (auto saved = model_download::save_autostart_choice_held(*state, wanted); !saved) {
            // Released early so that the sound and bubble do not run under the settings-save lock.
            saving.unlock();
            tell_answer_not_saved(*app, saved.error());
            return;
        }
        if (!wanted) return;
        auto enabled = run_blocking([&] { return model_download::enable_login_item_task(*state); });
        if (!enabled) {
            log_error(core::kCommandsLog, "avvio con il sistema interrotto: {}", "il lavoro è fallito");
            return;
        }
        // `enabled` itself tells whether the work ran; the value inside tells whether the system
        // accepted the login item.
        if (*enabled) {
            end = OfferEnd::TurnedOn;
        } else {
            // Offered once, answered: the offer stays answered, but what is saved must
            // not claim a start at login the system refused.
            auto reset = core::save_settings_change_held(*state, core::kWhatAutostart,
                                                   [](settings::Config& config) { config.system.autostart_wanted = false; });
            // A failed reset is only logged; the user still hears the refusal.
            if (!reset) log_warn(core::kCommandsLog, "{}", reset.error());
            refusal = autostart::autostart_error_text(enabled->error());
            end = OfferEnd::Refused;
        }
    }
    if (end == OfferEnd::TurnedOn) {
        pet::say_answer(*app, kAutostartTurnedOn.str(), pet::BubbleMood::Success, 4000);
    } else if (end == OfferEnd::Refused) {
        pet::play_anim_for(*app, pet::Anim::Confused, 4000);
        pet::say_answer(*app, refusal, pet::BubbleMood::Error, 6000);
    }
}

void offer_autostart_after_tidy_up(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state) {
    if (!autostart_offer_due(*state)) return;
    // Two tidy-ups can both pass the check above: the first exchange returns false and goes on,
    // the second returns true and stops.
    if (state->autostart_offer_open.exchange(true)) return;  // another tidy-up's, a moment ago
    spawn([app, state] { autostart_proposal(app, state); });
}

}  // namespace brivo::model_download
