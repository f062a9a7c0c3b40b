/*
 * Answers the page's history commands: each body reads its argument if it has one, calls the store
 * or the tidy code, and shapes the result as JSON. The two list bodies run their query through
 * archive_job on the state's store, while undoing, clearing and the state query go to the tidy
 * functions. An argument or job error is returned as it came, before any JSON is built. The JSON
 * builders are kept apart from the bodies and touch no state.
 */
#include "commands/tidy/history_commands.h"

#include "commands/routed_bodies.h"
#include "common/log.h"
#include "core/conventions.h"
#include "organizer/records_json.h"
#include "shell/command_args.h"
#include "store/summaries.h"
#include "tidy/history_clear.h"
#include "tidy/history_state.h"
#include "tidy/undo_item.h"

namespace brivo::commands {

nlohmann::ordered_json operation_row_json(const store::OperationSummary& row, const std::string& this_machine) {
    nlohmann::ordered_json json;
    json["id"] = row.id;
    json["created_at"] = row.created_at;
    // Two words only: whatever is not a Move is reported as "copy".
    json["kind"] = row.kind == store::OperationKind::Move ? "move" : "copy";
    json["category"] = settings::category_key(row.category);
    json["dest_dir"] = row.dest_dir;
    json["files"] = row.files;
    json["undone"] = row.undone;
    // The flag is the opposite of undoable_here, which also weighs on_stick and the kind of
    // operation. It can therefore depend on more than the machine's name.
    json["other_machine"] = !tidy::undoable_here(row.machine, row.on_stick, row.kind, this_machine);
    // Said while there is something to do about it: once undone, the row says so.
    if (row.stopped_move_planned && !row.undone) json["stopped_move"] = {{"planned", *row.stopped_move_planned}};
    else json["stopped_move"] = nullptr;
    return json;
}

nlohmann::ordered_json undo_report_json(const tidy::UndoReport& report) {
    nlohmann::ordered_json json;
    json["restored"] = report.restored;
    auto renamed = nlohmann::ordered_json::array();
    // `renamed` is an array, so the braces append one two-element array and not an object entry: a
    // file that was "a.pdf" and is now "b.pdf" arrives as ["a.pdf", "b.pdf"]. The order is the
    // taken name first, the present one second.
    for (const auto& [taken, now] : report.renamed) renamed.push_back({taken, now});
    json["renamed"] = renamed;
    json["removed"] = report.removed;
    auto kept = nlohmann::ordered_json::array();
    for (const auto& issue : report.kept) kept.push_back(organizer::file_issue_json(issue));
    json["kept"] = kept;
    return json;
}

core::CommandResult undo_last_command(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args) {
    // The key is spelled "operationId", unlike the snake_case keys of the answers, and must match
    // what the page sends. If it cannot be read, nothing is undone.
    auto wanted = shell::read_i64(args, "operationId", "undo_last");
    if (!wanted) return std::unexpected(wanted.error());
    auto report = tidy::undo_last(app, state, *wanted);
    if (!report) return std::unexpected(report.error());
    return undo_report_json(*report);
}

core::CommandResult list_operations(core::AppState& state, const nlohmann::json& args) {
    auto limit = shell::read_u32(args, "limit", "list_operations");
    if (!limit) return std::unexpected(limit.error());
    // The limit is handed to the store task as read; this body neither lowers it nor checks the
    // number of rows returned.
    auto rows = core::archive_job(state.store, [&](store::Store& store) { return store::list_operations_task(store, *limit); });
    if (!rows) return std::unexpected(rows.error());
    auto list = nlohmann::ordered_json::array();
    // Each row is judged against this computer's own id, so the same record can be shown
    // differently on another machine.
    for (const auto& row : *rows) list.push_back(operation_row_json(row, state.machine_id));
    log_debug(core::kCommandsLog, "storico letto dalla pagina: {} operazioni", rows->size());
    return list;
}

core::CommandResult clear_history(core::AppState& state) {
    auto cleared = tidy::clear_history(state);
    if (!cleared) return std::unexpected(cleared.error());
    // Reached only after a successful clear, since the undo item has to catch up with the emptied
    // history. The refresh is only started here, and the answer does not report how it went.
    tidy::start_refresh_undo_item();
    // Success carries no data, so the page receives JSON null.
    return nullptr;
}

core::CommandResult list_amounts(core::AppState& state, const nlohmann::json& args) {
    auto limit = shell::read_u32(args, "limit", "list_amounts");
    if (!limit) return std::unexpected(limit.error());
    auto rows = core::archive_job(state.store, [&](store::Store& store) { return store::list_amounts_task(store, *limit); });
    if (!rows) return std::unexpected(rows.error());
    auto list = nlohmann::ordered_json::array();
    for (const auto& row : *rows) {
        nlohmann::ordered_json json;
        json["year"] = row.year;
        json["sender"] = row.sender;
        // Totals stay whole cents on the way to the page, which avoids rounding in the JSON.
        json["total_cents"] = row.total_cents;
        json["count"] = row.count;
        list.push_back(std::move(json));
    }
    return list;
}

core::CommandResult history_state(core::AppState& state) {
    // Both fields come from a single call, so they must not be split into two queries that could
    // describe different moments. This body has no failure of its own.
    const tidy::HistoryState now = tidy::history_state(state);
    nlohmann::ordered_json json;
    json["revision"] = now.revision;
    json["working"] = now.working;
    return json;
}

// The string is the name a command is routed by and need not match the function:
// "get_history_state" runs history_state and "undo_last" runs undo_last_command. The wrappers
// supply the state, so the bodies can take it as a plain reference.
void register_history_commands() {
    core::register_command_body("list_operations", commands::with_app_state([](core::AppState& state, const core::CommandCall& call) {
                                   return commands::list_operations(state, call.args);
                               }));
    core::register_command_body("clear_history", commands::with_app_state([](core::AppState& state, const core::CommandCall&) {
                                   return commands::clear_history(state);
                               }));
    core::register_command_body("get_history_state", with_app_state([](core::AppState& state, const core::CommandCall&) {
                                   return commands::history_state(state);
                               }));
    core::register_command_body("list_amounts", with_app_state([](core::AppState& state, const core::CommandCall& call) {
                                   return commands::list_amounts(state, call.args);
                               }));
    // The one body here that also needs the pet, because tidy::undo_last takes it; hence the
    // different wrapper.
    core::register_command_body("undo_last", commands::with_pet_and_app_state([](const pet::PetApp& app, core::AppState& state,
                                                                       const core::CommandCall& call) {
                                   return commands::undo_last_command(app, state, call.args);
                               }));
}

}  // namespace brivo::commands
