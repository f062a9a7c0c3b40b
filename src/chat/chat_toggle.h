// What the chat shortcut does: closes the chat bar when it is open, otherwise
// opens it beside the pet, first showing the pet when it is hidden.
#pragma once

#include "pet_state/pet_app.h"

namespace brivo::chat {

void toggle_chat_from_shortcut(const pet::PetApp& app);

}  // namespace brivo::chat
