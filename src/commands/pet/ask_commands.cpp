/*
 * Lets a page fetch the pending question and send back the user's choice. Each body looks the ask
 * state up on every call and answers the router's "not managed" text when there is none; errors
 * from the ask module pass through unchanged.
 */
#include "commands/pet/ask_commands.h"

#include "ask/ask.h"
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

namespace brivo::commands {

core::CommandResult get_pending_ask_command(const core::CommandCall& call) {
    auto state = ask::ask_state();
    if (!state) return std::unexpected(core::state_not_managed_text("AskState", call.command));
    auto pending = ask::get_pending_ask(*state);
    if (!pending) return nullptr;
    // The question comes as JSON text; parsing it gives the page an object instead of a quoted
    // string, with the keys kept in order.
    return nlohmann::ordered_json::parse(ask::question_json(*pending));
}

core::CommandResult answer_ask_command(const core::CommandCall& call) {
    auto id = shell::read_u64(call.args, "id", call.command);
    if (!id) return std::unexpected(id.error());
    auto action = shell::read_string(call.args, "action", call.command);
    if (!action) return std::unexpected(action.error());
    auto state = ask::ask_state();
    if (!state) return std::unexpected(core::state_not_managed_text("AskState", call.command));
    auto answered = ask::answer_ask(*state, *id, *action);
    if (!answered) return std::unexpected(answered.error());
    return nullptr;
}

void register_ask_commands() {
    core::register_command_body("get_pending_ask", commands::get_pending_ask_command);
    core::register_command_body("answer_ask", answer_ask_command);
}

}  // namespace brivo::commands
