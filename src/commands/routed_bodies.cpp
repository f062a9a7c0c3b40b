/*
 * Wraps a command body so that the shared state is looked up on each call, not at registration.
 * The pet wrapper is built on the state wrapper, so when both are absent the answer names
 * AppState.
 */
#include "commands/routed_bodies.h"

namespace brivo::commands {

core::CommandBody with_app_state(commands::StateBody body) {
    return [body = std::move(body)](const core::CommandCall& call) -> core::CommandResult {
        const auto state = core::app_state();
        if (!state) return std::unexpected(core::state_not_managed_text("AppState", call.command));
        return body(*state, call);
    };
}

core::CommandBody with_pet_and_app_state(commands::PetStateBody body) {
    return with_app_state([body = std::move(body)](core::AppState& state, const core::CommandCall& call) {
        const auto pet_app = pet::registered_pet_app();
        // Named in full so that both returns have the type the lambda deduces.
        if (!pet_app) return core::CommandResult(std::unexpected(core::state_not_managed_text("PetState", call.command)));
        return body(*pet_app, state, call);
    });
}

}  // namespace brivo::commands
