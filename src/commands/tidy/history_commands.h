// The settings page's history and amounts: `list_operations` (the tidy-ups,
// newest first, each marked when this computer may not undo it), `clear_history`
// (every operation and document forgotten; files stay where they are) and
// `list_amounts` (the amounts found in live documents, by year and sender).
// All follow the archive pattern; lists are capped at 200 rows. Also the
// history's `undo_last` (tidy/undo.h), its argument read and its report shaped,
// and `get_history_state`, which the page asks while it shows the history to
// learn when to read it again.
#pragma once

#include "core/app_state.h"
#include "core/router.h"
#include "store/history.h"
#include "tidy/undo.h"

#include <nlohmann/json.hpp>

namespace brivo::commands {

// {"id", "created_at", "kind", "category", "dest_dir", "files", "undone", "other_machine", "stopped_move"}:
// the last is {"planned": n} for a move stopped while it copied, not undone (it is
// on record as a copy of the files placed, every original where it was), else null.
nlohmann::ordered_json operation_row_json(const store::OperationSummary& row, const std::string& this_machine);

// {"restored", "renamed", "removed", "kept"}.
nlohmann::ordered_json undo_report_json(const tidy::UndoReport& report);

core::CommandResult undo_last_command(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args);
core::CommandResult list_operations(core::AppState& state, const nlohmann::json& args);
core::CommandResult clear_history(core::AppState& state);
core::CommandResult list_amounts(core::AppState& state, const nlohmann::json& args);
// {"revision", "working"} (tidy/history_state.h).
core::CommandResult history_state(core::AppState& state);

// Registers the history, amounts and undo bodies with the router.
void register_history_commands();

}  // namespace brivo::commands
