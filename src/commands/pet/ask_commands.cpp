#include "commands/pet/ask_commands.h"

#include "ask/ask.h"
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

namespace brivo::commands {

app::CommandResult get_pending_ask_command(const app::CommandCall& call) {
    auto state = ask::ask_state();
    if (!state) return std::unexpected(app::state_not_managed_text("AskState", call.command));
    auto pending = ask::get_pending_ask(*state);
    if (!pending) return nullptr;
    return nlohmann::ordered_json::parse(ask::question_json(*pending));
}

app::CommandResult answer_ask_command(const app::CommandCall& call) {
    auto id = shell::read_u64(call.args, "id", call.command);
    if (!id) return std::unexpected(id.error());
    auto action = shell::read_string(call.args, "action", call.command);
    if (!action) return std::unexpected(action.error());
    auto state = ask::ask_state();
    if (!state) return std::unexpected(app::state_not_managed_text("AskState", call.command));
    auto answered = ask::answer_ask(*state, *id, *action);
    if (!answered) return std::unexpected(answered.error());
    return nullptr;
}

void register_ask_commands() {
    app::register_command_body("get_pending_ask", get_pending_ask_command);
    app::register_command_body("answer_ask", answer_ask_command);
}

}  // namespace brivo::commands
