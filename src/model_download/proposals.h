// Proposals and saved answers: the one-time offer to start at login after the
// first fully successful tidy-up, and the small helpers that the model proposal
// and the model commands share (marking the model proposal answered, telling the
// user an answer was not saved, the hardware facts the model choice may rely on).
//
// Lock order: the settings-save lock, then the autostart entry lock (inside
// set_login_item), then the settings mutex. The offer holds the settings-save
// lock from saving the answer through turning start at login on and, when the
// system refuses, the reset of `autostart_wanted`, so the start-time refresh of
// the entry (which holds the same lock) never sees half of it.
#pragma once

#include "autostart/autostart_error.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "desktop/records.h"
#include "model_download/model_download.h"
#include "pet_state/pet_app.h"

#include <chrono>
#include <expected>
#include <memory>
#include <string_view>

namespace brivo::model_download {

inline constexpr TextPair kAutostartQuestion{
    "Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in Impostazioni, Sistema.",
    "Shall I wake up on my own when you turn on the computer? You can change your mind in Settings, System."};
inline constexpr TextPair kAutostartYes{"Sì", "Yes"};
inline constexpr TextPair kAutostartNo{"No, grazie", "No, thanks"};
inline constexpr TextPair kAutostartTurnedOn{"D'accordo: mi sveglio con il computer.",
                                             "All right: I'll wake up with the computer."};
inline constexpr TextPair kMightAskAgain{"{} Potrei richiedertelo la prossima volta.",
                                         "{} I might ask you again next time."};
// How long after the tidy-up the offer waits before it asks.
inline constexpr auto kAutostartOfferDelay = std::chrono::seconds(6);

// Sets `autostart_proposed` and `autostart_wanted` = `wanted` with the settings-save
// pattern ("la scelta dell'avvio con il computer"). The held form is for a caller
// that already holds the settings-save lock.
core::Sentence<settings::Config> save_autostart_choice(core::AppState& state, bool wanted);
core::Sentence<settings::Config> save_autostart_choice_held(core::AppState& state, bool wanted);

// Marks the model proposal answered (`hardware.model_proposed`); nothing is written
// when it already is. `what` names the answer in the failure sentence.
core::Sentence<settings::Config> save_model_answer(core::AppState& state, const TextPair& what);

// The error sound and "{text} Potrei richiedertelo la prossima volta." in the
// bubble (mood error, 7 s); no reaction of the pet.
void tell_answer_not_saved(const pet::PetApp& app, std::string_view text);

// The facts without the GPU when `gpu_unusable`.
desktop::HardwareInfo usable_hardware(const desktop::HardwareInfo& facts, bool gpu_unusable);
// The flag callers pass: the `gpu` setting is off, `gpu_failed` is saved, or the
// GPU failed during this run.
bool gpu_is_unusable(const core::AppState& state, const settings::Config& settings);

// Turns start at login on through the state's login item (the portable error
// without one). Blocking.
std::expected<void, autostart::AutostartError> enable_login_item_task(const core::AppState& state);

// Whether a fully successful tidy-up starts the offer: there is a login item
// without a refusal, the offer was never answered, start at login is off, and no
// offer is on its way or on screen (an offer made counts as made until it ends).
bool autostart_offer_due(core::AppState& state);

// The offer itself (run as a task of its own; it holds no lock while it sleeps or
// asks): 6 s on the pet's clock, the question, then the answer saved and, after a
// "yes", start at login turned on. Its outcome is spoken by the pet.
void autostart_proposal(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state);

// After a fully successful tidy-up: the offer as a task of its own when it is due,
// one at a time however many tidy-ups end before its answer. One that goes
// unanswered may be made again by a later tidy-up.
void offer_autostart_after_tidy_up(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state);

}  // namespace brivo::model_download
