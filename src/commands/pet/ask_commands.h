// The ask page's commands:
//   get_pending_ask  the pending question (JSON), or null;
//   answer_ask       `id` (unsigned 64-bit) and `action` (text): the user's choice,
//                    refused with "Questa domanda non è più aperta." unless it
//                    answers the pending question with one of its buttons.
#pragma once

#include "core/router.h"

namespace brivo::commands {

core::CommandResult get_pending_ask_command(const core::CommandCall& call);
core::CommandResult answer_ask_command(const core::CommandCall& call);

// Registers both bodies with the command router.
void register_ask_commands();

}  // namespace brivo::commands
