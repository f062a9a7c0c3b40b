/*
 * Records that the graphics card failed, then offers a return to the small model and carries it
 * out. gpu_failure_persist saves the flag and, if the table's second model is in use, spawns
 * gpu_failure_question. A yes there leads to use_model, which switches directly or starts a model
 * task when the model is not present.
 */
#include "model_download/gpu_failure.h"

#include "ask/ask.h"
#include "common/log.h"
#include "core/command_texts.h"
#include "core/conventions.h"
#include "llm/model_files.h"
#include "pet_state/bubble.h"

#include <chrono>
#include <mutex>

namespace brivo::model_download {
namespace {

constexpr TextPair kWhatGpuFailed{"gpu_failed", "gpu_failed"};
// The save-failure sentence as this path logs it.
constexpr TextPair kGpuSaveFailed{"Impossibile salvare {} sul disco.", "Couldn't save {} to disk."};
constexpr TextPair kQuestion{
    "La scheda video non funziona con il mio cervello grande: sul processore sono lenta. Torno a {}?",
    "The graphics card doesn't work with my big brain: on the processor I'm slow. Switch back to {}?"};
constexpr TextPair kYes{"Sì, torna", "Yes, switch back"};
constexpr TextPair kNo{"No, grazie", "No, thanks"};
constexpr auto kQuestionDelay = std::chrono::seconds(6);

}  // namespace

void gpu_failure_persist(const core::PetHandle& app) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || !state->llm.gpu_failed_run.load()) return;
    // A flag already set ends the work here, so later calls neither save nor ask again.
    if (core::copy_settings(*state).llm.gpu_failed) return;
    auto saved = core::save_settings_change(*state, kWhatGpuFailed, [](settings::Config& settings) { settings.llm.gpu_failed = true; });
    if (!saved) {
        // The file keeps the old value; memory says true, so the question is asked once.
        log_warn(core::kCommandsLog, "{}", fill(kGpuSaveFailed, "gpu_failed"));
        std::lock_guard lock(state->config.mutex);
        state->config.value.llm.gpu_failed = true;
    }
    // The entry is compared by address, so the lookup has to return a pointer into the table
    // itself. Any other result ends here without a question.
    if (llm::table_entry_for_sha256(core::copy_settings(*state).model.sha256) != &settings::model_table()[1]) return;
    // Spawned because the question sleeps six seconds and then needs the user's answer; the handle
    // is captured by value so that it outlives this call.
    spawn([app] { gpu_failure_question(app); });
}

void gpu_failure_question(const core::PetHandle& app) {
    if (!app || !app->clock) return;
    app->clock->sleep_until(app->clock->now() + kQuestionDelay);
    const settings::ModelSpec& small = settings::model_table()[0];
    auto answer = ask::ask(*app, fill(kQuestion, small.name),
                           {ask::ask_button("yes", kYes.str()), ask::ask_button("no", kNo.str())});
    if (!answer) {
        log_warn(core::kCommandsLog, "proposta del ritorno al 3B non mostrata: {}", answer.error());
        return;
    }
    // Any other answer, such as "no", leaves the model as it is.
    if (*answer == "yes") use_model(app, small);
}

void use_model(const core::PetHandle& app, const settings::ModelSpec& model) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || !app) return;
    // A model that is not present is left to the task, and the switch and its success bubble below
    // are skipped.
    if (!model_is_present(*state, model)) {
        start_model_task(app, settings::model_config_from_spec(model), model);
        return;
    }
    if (auto switched = switch_model(*state, model); !switched) {
        tell_model_problem(*app, switched.error());
        return;
    }
    pet::speak_unless_chat(*app, fill(kModelSwitched, model.name), pet::BubbleMood::Success, 5000, std::nullopt);
}

}  // namespace brivo::model_download
