/*
 * Shows where a destination template would put files, and lets the user pick a folder. The test
 * puts the template into a copy of the settings and asks the tidy code for a folder as of today,
 * so the stored settings stay unchanged. The picker maps each dialog outcome to a path, null or a
 * sentence for the user.
 */
#include "commands/settings/destination_commands.h"

#include "commands/routed_bodies.h"
#include "common/log.h"
#include "common/utf8.h"
#include "organizer/destination.h"
#include "organizer/destination_map.h"
#include "settings/category.h"
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

namespace brivo::commands {

namespace {

constexpr TextPair kExampleFolder{"Esempio", "Example"};
constexpr TextPair kChooseFolder{"Scegli una cartella", "Choose a folder"};
constexpr TextPair kPortableTypePath{"Nella versione portatile scrivi il percorso a mano.",
                                     "In the portable version, type the path."};
constexpr TextPair kDialogLost{"Il dialogo si è chiuso male: riprova.", "The dialog closed unexpectedly: try again."};
constexpr TextPair kFolderUnusable{"Cartella non utilizzabile.", "That folder can't be used."};
// test_destination gets the arguments without the call, so the command's name for error texts is
// kept here.
constexpr std::string_view kTestCommand = "test_destination";

}  // namespace

core::Sentence<tidy::BatchFolder> destination_example(const settings::Config& settings, const tidy::DestinationPlace& place, settings::Category category,
                                          const Date& today) {
    return tidy::batch_destination(settings, place, category, kExampleFolder.str(), std::nullopt, today);
}

core::CommandResult test_destination(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args) {
    auto template_text = shell::read_string(args, "template", kTestCommand);
    if (!template_text) return std::unexpected(template_text.error());
    auto category_key_text = shell::read_string(args, "category", kTestCommand);
    if (!category_key_text) return std::unexpected(category_key_text.error());
    auto category = settings::parse_category(*category_key_text);
    if (!category) return std::unexpected(shell::invalid_args_text("category", kTestCommand, category.error()));

    const std::string trimmed(utf8::trim(*template_text));
    // An empty template skips the parser and goes into the trial as it is; text of spaces alone
    // counts as empty after the trim.
    if (!trimmed.empty()) {
        if (auto parsed = organizer::parse_destination(trimmed); !parsed) {
            return std::unexpected(organizer::display_destination_error(parsed.error()));
        }
    }
    const settings::Config stored = core::copy_settings(state);
    // Two copies are needed: the diff below compares the stored setup with the trial.
    settings::Config trial = stored;
    trial.organizer.destinations[*category] = trimmed;
    const tidy::DestinationPlace place = tidy::destination_place(state, app.platform);
    // A refusal is ignored: the test shows where files go under the stored setup.
    auto stamp = organizer::destination_folder_diff(stored.organizer, trial.organizer.destination_root,
                                         trial.organizer.destinations, place.portable_root.has_value(),
                                         state.machine_id);
    // Set only when the diff yields a stamp; otherwise the trial keeps the stored one.
    if (stamp) trial.organizer.host_paths_machine = *stamp;

    // Runs as a blocking job; the outer result says whether the job ran through, the inner one
    // whether the template gave a folder. Only the inner sentence reaches the user, the outer one
    // goes to the log.
    auto job = core::blocking_job([&] { return destination_example(trial, place, *category, local_now().date); });
    if (!job) {
        log_error(core::kCommandsLog, "esempio di destinazione: {}", job.error());
        return std::unexpected(core::kInternalError.str());
    }
    if (!*job) return std::unexpected(job->error());
    nlohmann::ordered_json answer;
    // JSON text must be valid UTF-8, and a folder's bytes need not be, so bad ones are replaced.
    answer["dir"] = utf8::lossy((*job)->folder.native());
    answer["warning"] = (*job)->warning ? nlohmann::ordered_json(*(*job)->warning) : nullptr;
    return answer;
}

core::CommandResult pick_folder(core::AppState& state, const FolderPicker& picker) {
    // Checked first, so in a portable setup no dialog opens.
    if (state.paths.portable_root_dir) return std::unexpected(kPortableTypePath.str());
    shell::PickRequest request;
    request.title = kChooseFolder.str();
    request.parent_label = "settings";
    const shell::PickResult answer = picker(request);
    switch (answer.outcome) {
        case shell::PickOutcome::AnswerLost: return std::unexpected(kDialogLost.str());
        // Cancelling is no failure: the page gets null and no sentence.
        case shell::PickOutcome::Cancelled: return nullptr;
        case shell::PickOutcome::Chosen: break;
    }
    // A choice can still arrive without an entry, and the entry can itself be an error; both end
    // in the same sentence, with the reason in the log.
    if (answer.entries.empty()) {
        log_warn(core::kCommandsLog, "cartella scelta non valida: {}", "nessuna cartella");
        return std::unexpected(kFolderUnusable.str());
    }
    const shell::PickedEntry& entry = answer.entries.front();
    if (!entry) {
        log_warn(core::kCommandsLog, "cartella scelta non valida: {}", entry.error());
        return std::unexpected(kFolderUnusable.str());
    }
    // A text with replaced characters would name another folder once saved.
    if (!utf8::is_valid(entry->native())) {
        log_warn(core::kCommandsLog, "cartella scelta non valida: {}", utf8::lossy(entry->native()));
        return std::unexpected(kFolderUnusable.str());
    }
    // The path is only answered; saving it is not done here.
    return entry->native();
}

void register_destination_commands() {
    core::register_command_body("test_destination", commands::with_pet_and_app_state(
                                                       [](const pet::PetApp& app, core::AppState& state,
                                                          const core::CommandCall& call) {
                                                           return commands::test_destination(app, state, call.args);
                                                       }));
    // The real dialog is plugged in here; pick_folder itself works with whatever picker it is
    // given.
    core::register_command_body("pick_folder", commands::with_app_state([](core::AppState& state, const core::CommandCall&) {
                                   return pick_folder(state, shell::pick_folder);
                               }));
}

}  // namespace brivo::commands
