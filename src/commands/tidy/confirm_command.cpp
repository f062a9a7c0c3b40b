#include "commands/tidy/confirm_command.h"

#include "commands/tidy/preview_commands.h"
#include "core/router.h"
#include "tidy/confirm.h"

namespace brivo::commands {

void register_confirm_command() {
    app::register_command_body("confirm_batch", [](const app::CommandCall& call) -> app::CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return confirm_batch(h->app, h->state, call.args);
    });
}

}  // namespace brivo::commands
