// The preview page's confirm_batch: reads the user's edit, runs the tidy-up's
// confirmation (tidy/confirm.h) with the registered pet and state, and shapes
// its report for the page.
#pragma once

#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "model_download/model_download.h"
#include "tidy/confirm.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace brivo::commands {

// {"destination_dir", "copied", "failed", "not_moved", "moved"}.
nlohmann::ordered_json confirm_report_json(const tidy::ConfirmReport& report);

// The body; `args` holds `edit`.
core::CommandResult confirm_batch_command(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state,
                                         const nlohmann::json& args);

// Registers the body with the router (the registered pet and state).
void register_confirm_command();

}  // namespace brivo::commands
