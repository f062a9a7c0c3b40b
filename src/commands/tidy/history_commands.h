// The settings page's history and amounts: `list_operations` (the tidy-ups,
// newest first, each marked when this computer may not undo it), `clear_history`
// (every operation and document forgotten; files stay where they are) and
// `list_amounts` (the amounts found in live documents, by year and sender).
// All follow the archive pattern; lists are capped at 200 rows. Also the
// history's `undo_last` (tidy/undo.h), its argument read and its report shaped.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "store/history.h"
#include "tidy/undo.h"

#include <nlohmann/json.hpp>

namespace brivo::commands {

// {"id", "created_at", "kind", "category", "dest_dir", "files", "undone", "other_machine"}.
nlohmann::ordered_json operation_row_json(const OperationSummary& row, const std::string& this_machine);

// {"restored", "renamed", "removed", "kept"}.
nlohmann::ordered_json undo_report_json(const UndoReport& report);

app::CommandResult undo_last_command(const pet::PetApp& app, app::AppState& state, const nlohmann::json& args);
app::CommandResult list_operations(app::AppState& state, const nlohmann::json& args);
app::CommandResult clear_history(app::AppState& state);
app::CommandResult list_amounts(app::AppState& state, const nlohmann::json& args);

// Registers the history, amounts and undo bodies with the router.
void register_history_commands();

}  // namespace brivo::commands
