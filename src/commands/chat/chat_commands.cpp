#include "commands/chat/chat_commands.h"

#include "chat/conversation.h"
#include "chat/chat_window.h"
#include "shell/command_args.h"

#include <functional>

namespace brivo::commands {
namespace {

using ChatBody = std::function<app::CommandResult(const chat::ChatApp&, const app::CommandCall&)>;

app::CommandBody with_chat_app(ChatBody body) {
    return [body = std::move(body)](const app::CommandCall& call) -> app::CommandResult {
        if (!app::app_state()) return std::unexpected(app::state_not_managed_text("AppState", call.command));
        auto chat_app = chat::registered_chat_app();
        if (!chat_app) return std::unexpected(app::state_not_managed_text("PetState", call.command));
        return body(*chat_app, call);
    };
}

app::CommandResult null_or_text(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

}  // namespace

app::CommandResult chat_send_command(const chat::ChatApp& app, const app::CommandCall& call) {
    auto text = shell::read_string(call.args, "text", "chat_send");
    if (!text) return std::unexpected(text.error());
    auto id = chat::chat_send(app, *text);
    if (!id) return std::unexpected(id.error());
    return *id;
}

app::CommandResult chat_cancel_command(const chat::ChatApp& app, const app::CommandCall&) {
    chat::chat_cancel(app);
    return nullptr;
}

app::CommandResult chat_close_command(const chat::ChatApp& app, const app::CommandCall&) {
    return null_or_text(chat::close_chat_bar(app));
}

app::CommandResult chat_resize_command(const chat::ChatApp& app, const app::CommandCall& call) {
    auto height = shell::read_f64(call.args, "height", "chat_resize");
    if (!height) return std::unexpected(height.error());
    return null_or_text(chat::chat_resize(*app.pet, *height));
}

app::CommandResult chat_open_command(const chat::ChatApp& app, const app::CommandCall&) {
    return null_or_text(chat::open_chat_window(app));
}

void register_chat_commands() {
    app::register_command_body("chat_send", with_chat_app(chat_send_command));
    app::register_command_body("chat_cancel", with_chat_app(chat_cancel_command));
    app::register_command_body("chat_close", with_chat_app(chat_close_command));
    app::register_command_body("chat_resize", with_chat_app(chat_resize_command));
    app::register_command_body("chat_open", with_chat_app(chat_open_command));
}

}  // namespace brivo::commands
