// The commands around a pending tidy-up:
//   drop_files           (pet page) hands granted paths to the drop flow;
//   get_pending_batch    (preview) the pending batch as JSON, or null;
//   reclassify_item      (preview) reads and describes one item again, renaming it;
//   preview_destination  (preview) the folder a category and folder name would give;
//   cancel_batch         (preview) drops the batch and closes the preview.
// Each names the batch it works on; every time one takes the pending-batch lock it
// checks the batch id again, and no lock is held while a file is read, described
// or a folder listed.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "pet_state/pet_app.h"
#include "tidy/batch_edit.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace brivo::commands {

inline constexpr TextPair kNotDroppedPath{"Uso solo i file che mi trascini o che scegli tu.",
                                          "I only use files you drag onto me or pick yourself."};

using core::CommandResult;

core::CommandResult drop_files(std::shared_ptr<const pet::PetApp> app, std::shared_ptr<core::AppState> state,
                         const nlohmann::json& args);
core::CommandResult get_pending_batch(core::AppState& state);
core::CommandResult reclassify_item(const std::shared_ptr<const pet::PetApp>& app, core::AppState& state,
                              const nlohmann::json& args);
core::CommandResult preview_destination(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args);
core::CommandResult cancel_batch(const pet::PetApp& app, core::AppState& state);

// "Memoria insufficiente …" on a computer too small for the model, else "Il modello
// linguistico non è ancora pronto …".
std::string model_unavailable_sentence(const core::AppState& state, const settings::Config& settings);

// The registered pet and application state, waited for like the pet page's commands.
struct TidyHandles {
    std::shared_ptr<const pet::PetApp> app;
    std::shared_ptr<core::AppState> state;
};
std::expected<TidyHandles, std::string> tidy_handles(std::string_view command);

// Registers the five bodies with the router (the registered pet and state).
void register_tidy_commands();

}  // namespace brivo::commands
