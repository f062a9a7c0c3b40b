#include "commands/tidy/history_commands.h"

#include "commands/routed_bodies.h"
#include "common/log.h"
#include "core/conventions.h"
#include "organizer/records_json.h"
#include "shell/command_args.h"
#include "store/summaries.h"
#include "tidy/undo_item.h"

namespace brivo::commands {

nlohmann::ordered_json operation_row_json(const OperationSummary& row, const std::string& this_machine) {
    nlohmann::ordered_json json;
    json["id"] = row.id;
    json["created_at"] = row.created_at;
    json["kind"] = row.kind == OperationKind::Move ? "move" : "copy";
    json["category"] = category_key(row.category);
    json["dest_dir"] = row.dest_dir;
    json["files"] = row.files;
    json["undone"] = row.undone;
    json["other_machine"] = !undoable_here(row.machine, row.on_stick, row.kind, this_machine);
    return json;
}

nlohmann::ordered_json undo_report_json(const UndoReport& report) {
    nlohmann::ordered_json json;
    json["restored"] = report.restored;
    auto renamed = nlohmann::ordered_json::array();
    for (const auto& [taken, now] : report.renamed) renamed.push_back({taken, now});
    json["renamed"] = renamed;
    json["removed"] = report.removed;
    auto kept = nlohmann::ordered_json::array();
    for (const auto& issue : report.kept) kept.push_back(file_issue_json(issue));
    json["kept"] = kept;
    return json;
}

app::CommandResult undo_last_command(const pet::PetApp& app, app::AppState& state, const nlohmann::json& args) {
    auto wanted = shell::read_i64(args, "operationId", "undo_last");
    if (!wanted) return std::unexpected(wanted.error());
    auto report = undo_last(app, state, *wanted);
    if (!report) return std::unexpected(report.error());
    return undo_report_json(*report);
}

app::CommandResult list_operations(app::AppState& state, const nlohmann::json& args) {
    auto limit = shell::read_u32(args, "limit", "list_operations");
    if (!limit) return std::unexpected(limit.error());
    auto rows = archive_job(state.store, [&](Store& store) { return list_operations_task(store, *limit); });
    if (!rows) return std::unexpected(rows.error());
    auto list = nlohmann::ordered_json::array();
    for (const auto& row : *rows) list.push_back(operation_row_json(row, state.machine_id));
    log_debug(kCommandsLog, "storico letto dalla pagina: {} operazioni", rows->size());
    return list;
}

app::CommandResult clear_history(app::AppState& state) {
    auto cleared = archive_job(state.store, [](Store& store) { return clear_history_task(store); });
    if (!cleared) return std::unexpected(cleared.error());
    start_refresh_undo_item();
    return nullptr;
}

app::CommandResult list_amounts(app::AppState& state, const nlohmann::json& args) {
    auto limit = shell::read_u32(args, "limit", "list_amounts");
    if (!limit) return std::unexpected(limit.error());
    auto rows = archive_job(state.store, [&](Store& store) { return list_amounts_task(store, *limit); });
    if (!rows) return std::unexpected(rows.error());
    auto list = nlohmann::ordered_json::array();
    for (const auto& row : *rows) {
        nlohmann::ordered_json json;
        json["year"] = row.year;
        json["sender"] = row.sender;
        json["total_cents"] = row.total_cents;
        json["count"] = row.count;
        list.push_back(std::move(json));
    }
    return list;
}

void register_history_commands() {
    app::register_command_body("list_operations", with_app_state([](app::AppState& state, const app::CommandCall& call) {
                                   return list_operations(state, call.args);
                               }));
    app::register_command_body("clear_history", with_app_state([](app::AppState& state, const app::CommandCall&) {
                                   return clear_history(state);
                               }));
    app::register_command_body("list_amounts", with_app_state([](app::AppState& state, const app::CommandCall& call) {
                                   return list_amounts(state, call.args);
                               }));
    app::register_command_body("undo_last", with_pet_and_app_state([](const pet::PetApp& app, app::AppState& state,
                                                                       const app::CommandCall& call) {
                                   return undo_last_command(app, state, call.args);
                               }));
}

}  // namespace brivo::commands
