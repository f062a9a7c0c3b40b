/*
 * Takes the confirmation through three steps, reading the edit, running it and shaping the report,
 * and returns the error of the first one that fails.
 */
#include "commands/tidy/confirm_command.h"

#include "commands/tidy/batch_edit_args.h"
#include "commands/tidy/preview_commands.h"
#include "organizer/records_json.h"

namespace brivo::commands {

namespace {

// Starts from an explicit array so that no issues give [] and not null, which is what a
// default-made JSON value would be.
nlohmann::ordered_json issues_json(const std::vector<organizer::FileIssue>& issues) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& issue : issues) list.push_back(organizer::file_issue_json(issue));
    return list;
}

}  // namespace

nlohmann::ordered_json confirm_report_json(const tidy::ConfirmReport& report) {
    nlohmann::ordered_json json;
    json["destination_dir"] = report.destination_dir;
    json["copied"] = report.copied;
    json["failed"] = issues_json(report.failed);
    json["not_moved"] = issues_json(report.not_moved);
    json["moved"] = report.moved;
    return json;
}

core::CommandResult confirm_batch_command(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state,
                                         const nlohmann::json& args) {
    auto edit = read_batch_edit(args);
    // An edit that cannot be read ends here, before confirm_batch has been called.
    if (!edit) return std::unexpected(edit.error());
    auto report = confirm_batch(app, state, *edit);
    if (!report) return std::unexpected(report.error());
    return confirm_report_json(*report);
}

void register_confirm_command() {
    core::register_command_body("confirm_batch", [](const core::CommandCall& call) -> core::CommandResult {
        // The pet and state are looked up on each call, not at registration, so registering needs
        // neither.
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return confirm_batch_command(h->app, h->state, call.args);
    });
}

}  // namespace brivo::commands
