/*
 * Flips the chat between open and closed for the shortcut; a close that fails is only logged, as
 * the caller gets no result.
 */
#include "chat/chat_toggle.h"

#include "chat/chat_window.h"
#include "common/log.h"
#include "pet_state/pet_services.h"
#include "shortcut/shortcut.h"

namespace brivo::chat {

void toggle_chat_from_shortcut(const pet::PetApp& app) {
    if (app.shell->window_exists(pet::kChatWindow)) {
        log_info(shortcut::kLogTarget, "scorciatoia: chiudo la chat");
        const auto chat = registered_chat_app();
        // Without a registered chat app the close becomes an error, so it takes the same logging
        // path as a refused close.
        const auto closed = chat ? close_chat_bar(*chat)
                                 : std::expected<void, std::string>(std::unexpected(std::string("chat non pronta")));
        if (!closed) log_warn(shortcut::kLogTarget, "scorciatoia, chiusura della chat: {}", closed.error());
        return;
    }
    log_info(shortcut::kLogTarget, "scorciatoia: apro la chat");
    if (app.shell->window_exists(pet::kPetWindow)) {
        // A visibility that cannot be read counts as shown.
        const auto visible = app.shell->window_visible(pet::kPetWindow);
        // Toggled only on a definite reading of hidden, because toggling a pet already shown would
        // hide it.
        if (visible && !*visible) pet::toggle_pet_window(app);
    }
    pet::open_chat_async(app);
}

}  // namespace brivo::chat
