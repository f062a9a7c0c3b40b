// The chat's handle on the program: the pet (its shell, clock and shared state)
// and the application state (settings, archive, model server). Commands and the
// chat task carry copies; the copies share everything they point at.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"

#include <memory>
#include <optional>

namespace brivo::chat {

inline constexpr const char* kChatLog = "brivo_lib::chat";

struct ChatApp {
    std::shared_ptr<const pet::PetApp> pet;
    std::shared_ptr<core::AppState> state;
};

// The registered pet and application state; none while either is missing.
std::optional<ChatApp> registered_chat_app();

}  // namespace brivo::chat
