/*
 * Decides what a start has to do about the welcome and the language model, as a chain of early
 * returns. An unfinished welcome comes first, then too little memory, then the proposal of a
 * better suited model, and last the check that the configured model is ready. The question's
 * outcome steers the end of the chain: an accepted proposal hands over to use_model and skips the
 * check, while every other outcome falls through to it. Settings are read through copies, and the
 * last step takes a new one because the question may have waited a long time.
 */
#include "commands/welcome/startup_task.h"

#include "ask/ask.h"
#include "commands/welcome/hardware_report.h"
#include "common/log.h"
#include "common/text.h"
#include "core/command_texts.h"
#include "llm/model_files.h"
#include "model_download/gpu_failure.h"
#include "model_download/proposals.h"
#include "shell/app_windows.h"

#include <optional>

namespace brivo::commands {
namespace {

constexpr TextPair kMoreAccurate{"un cervello più preciso", "a more accurate brain"};
constexpr TextPair kLighter{"un cervello più leggero", "a lighter brain"};
// Takes the adjective and the model's name, in that order; the longer text below takes the
// download size as a third value.
constexpr TextPair kSuitsPresent{"Questo computer è adatto a {} ({}, già scaricato). Lo uso?",
                                 "This computer suits {} ({}, already downloaded). Shall I use it?"};
constexpr TextPair kSuitsToDownload{
    "Questo computer è adatto a {} ({}, {} da scaricare: intanto uso quello di adesso). Lo uso?",
    "This computer suits {} ({}, {} to download: meanwhile I keep the current one). Shall I use it?"};
constexpr TextPair kUseIt{"Sì, usalo", "Yes, use it"};
constexpr TextPair kNoThanks{"No, grazie", "No, thanks"};

// A total of 0 means that the memory could not be read, and such a computer is not treated as
// short of it.
bool memory_below_minimum(const desktop::HardwareInfo& hardware) {
    return hardware.total_ram != 0 && hardware.total_ram < llm::LOW_MEMORY_BYTES;
}

// The entry that suits this computer, or none when no model should run here.
const settings::ModelSpec* recommended_entry(const core::AppState& state, const settings::Config& settings) {
    const bool gpu_unusable = model_download::gpu_is_unusable(state, settings);
    const desktop::HardwareInfo usable = model_download::usable_hardware(state.hardware, gpu_unusable);
    const bool portable = state.paths.portable_root_dir.has_value();
    // The last argument is true only when a GPU exists and may not be used; a computer without one
    // gets no "GPU off" reason. Only the model is kept here, since the question has its own
    // wording.
    return recommend_model(usable, portable, gpu_unusable && state.hardware.gpu.has_value()).model;
}

std::string proposal_text(core::AppState& state, const settings::ModelSpec& recommended, const settings::ModelSpec& configured) {
    // Size stands in for accuracy: a larger file is announced as more accurate, any other as
    // lighter.
    const std::string adjective = (recommended.size > configured.size ? kMoreAccurate : kLighter).str();
    if (model_download::model_is_present(state, recommended)) return fill(kSuitsPresent, adjective, recommended.name);
    return fill(kSuitsToDownload, adjective, recommended.name, format_gigabytes(recommended.size));
}

// Tells the caller whether the configured model still has to be checked.
enum class ProposalEnd { Done, CheckDownload };

// Only a real answer is saved. When the question could not be shown or nobody answered,
// `model_proposed` stays as it was and the next start asks again.
ProposalEnd propose_model(const core::PetHandle& app, core::AppState& state, const settings::ModelSpec& recommended,
                          const settings::ModelSpec& configured) {
    const std::string text = proposal_text(state, recommended, configured);
    // Three results are told apart below: an error when the question was not shown, an empty value
    // when it got no answer, and otherwise the id of the button pressed, "yes" or "no".
    auto answer = ask::ask(*app, text, {ask::ask_button("yes", kUseIt.str()), ask::ask_button("no", kNoThanks.str())});
    if (!answer) {
        log_warn(core::kCommandsLog, "proposta del modello non mostrata: {}", answer.error());
        return ProposalEnd::CheckDownload;
    }
    if (!*answer) {
        log_info(core::kCommandsLog, "proposta del modello senza risposta: la rifaccio al prossimo avvio");
        return ProposalEnd::CheckDownload;
    }
    // The answer is acted on even when it could not be saved: the question then comes back.
    if (auto saved = model_download::save_model_answer(state, core::kWhatYourAnswer); !saved) model_download::tell_answer_not_saved(*app, saved.error());
    if (**answer != "yes") return ProposalEnd::CheckDownload;
    // From here use_model takes care of the recommended model, so the check of the configured one
    // is skipped.
    model_download::use_model(app, recommended);
    return ProposalEnd::Done;
}

}  // namespace

// Turns the shell's error into plain text, so that the other overload needs no shell and can be
// given any opener.
void startup_task(const core::PetHandle& app) {
    startup_task(app, [] () -> std::expected<void, std::string> {
        if (auto opened = shell::open_welcome_window(); !opened) return std::unexpected(opened.error().text());
        return {};
    });
}

void startup_task(const core::PetHandle& app, const OpenWelcomeWindow& open_welcome) {
    std::shared_ptr<core::AppState> state = core::app_state();
    // The shared pointer keeps the state alive for the whole task, even while the question is
    // waiting.
    if (!app || !state) return;
    const settings::Config settings = core::copy_settings(*state);

    if (settings.ui.welcome_done == false) {
        auto opened = open_welcome();
        if (opened) {
            log_info(core::kCommandsLog, "benvenuto aperto (primo avvio)");
            // Nothing more is done here: the welcome window leads the user through the model
            // choice. If it did not open, the start goes on like a later one, so the model is
            // still looked after.
            return;
        }
        log_warn(core::kCommandsLog, "benvenuto non aperto: {}", opened.error());
    }

    // This branch ends the task even when the notice was given on an earlier start, so no model is
    // proposed or downloaded here until low memory is allowed.
    if (memory_below_minimum(state->hardware) && !settings.hardware.allow_low_ram) {
        if (!settings.hardware.model_proposed) {
            model_download::low_memory_notice(*app);
            if (auto saved = model_download::save_model_answer(*state, core::kWhatYourAnswer); !saved)
                log_warn(core::kCommandsLog, "{}", saved.error());
        }
        return;
    }

    const settings::ModelSpec* recommended = recommended_entry(*state, settings);
    const settings::ModelSpec* configured = llm::table_entry_for_sha256(settings.model.sha256);
    // A configured digest outside the table gives a null `configured`, so a user's own model is
    // never put up for replacement. A null `recommended` likewise means there is nothing to
    // propose.
    if (configured && recommended && recommended != configured && !settings.hardware.model_proposed) {
        if (propose_model(app, *state, *recommended, *configured) == ProposalEnd::Done) return;
    }

    // Reads the settings anew instead of using the copy from the start of the task, which may be
    // out of date after the question.
    if (!llm::model_ready(core::copy_settings(*state), state->hardware, state->paths.models_dir))
        model_download::ensure_model_download(app);
}

}  // namespace brivo::commands
