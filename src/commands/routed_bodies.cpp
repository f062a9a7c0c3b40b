#include "commands/routed_bodies.h"

namespace brivo::commands {

app::CommandBody with_app_state(StateBody body) {
    return [body = std::move(body)](const app::CommandCall& call) -> app::CommandResult {
        const auto state = app::app_state();
        if (!state) return std::unexpected(app::state_not_managed_text("AppState", call.command));
        return body(*state, call);
    };
}

app::CommandBody with_pet_and_app_state(PetStateBody body) {
    return with_app_state([body = std::move(body)](app::AppState& state, const app::CommandCall& call) {
        const auto pet_app = pet::registered_pet_app();
        if (!pet_app) return app::CommandResult(std::unexpected(app::state_not_managed_text("PetState", call.command)));
        return body(*pet_app, state, call);
    });
}

}  // namespace brivo::commands
