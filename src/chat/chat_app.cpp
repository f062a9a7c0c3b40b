/*
 * Builds the chat's handle, moving both pointers into it once neither is null.
 */
#include "chat/chat_app.h"

namespace brivo::chat {

std::optional<ChatApp> registered_chat_app() {
    auto pet = pet::registered_pet_app();
    auto state = core::app_state();
    if (!pet || !state) return std::nullopt;
    return ChatApp{std::move(pet), std::move(state)};
}

}  // namespace brivo::chat
