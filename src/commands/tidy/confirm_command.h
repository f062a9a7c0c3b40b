// The preview page's confirm_batch, routed to the tidy-up's confirmation
// (tidy/confirm.h) with the registered pet and state.
#pragma once

namespace brivo::commands {

// Registers the body with the router (the registered pet and state).
void register_confirm_command();

}  // namespace brivo::commands
