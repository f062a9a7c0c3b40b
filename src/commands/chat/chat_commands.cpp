/*
 * Turns page commands into calls on the chat engine: a body reads its arguments, makes one engine
 * call and hands back JSON or an error sentence. register_chat_commands wraps every body in
 * with_chat_app, which looks up the application state and the chat app at each call, so the bodies
 * can count on having a ChatApp. Argument errors return before the engine is touched. The three
 * card commands share one body, built by card_command around a different engine function.
 */
#include "commands/chat/chat_commands.h"

#include "chat/attach/attach.h"
#include "chat/cards.h"
#include "chat/conversation.h"
#include "chat/chat_window.h"
#include "common/utf8.h"
#include "shell/command_args.h"

#include <algorithm>
#include <array>
#include <functional>

namespace brivo::commands {
namespace {

using ChatBody = std::function<core::CommandResult(const chat::ChatApp&, const core::CommandCall&)>;

// The lookups run when the command is called, not when it is registered, so a call that comes too
// early gets an error answer instead of a crash. The application state is tested first; a missing
// chat app is reported under the name PetState. The local chat_app holds the looked-up value until
// the body has returned.
core::CommandBody with_chat_app(ChatBody body) {
    return [body = std::move(body)](const core::CommandCall& call) -> core::CommandResult {
        if (!core::app_state()) return std::unexpected(core::state_not_managed_text("AppState", call.command));
        auto chat_app = chat::registered_chat_app();
        if (!chat_app) return std::unexpected(core::state_not_managed_text("PetState", call.command));
        return body(*chat_app, call);
    };
}

// Success becomes JSON null, and the engine's error text passes through unchanged.
core::CommandResult null_or_text(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

// In the order of chat::ChatHitKind's values.
constexpr std::array<std::string_view, 4> kKindNames{"document", "file", "note", "reminder"};

}  // namespace

// The position of the name in kKindNames is cast straight to the enum: "note" is at index 2 and
// becomes the ChatHitKind with value 2. A reordered table or enum would still compile but act on
// the wrong kind of item.
std::expected<chat::ChatHitKind, std::string> read_hit_kind(const nlohmann::json& args, std::string_view command) {
    auto name = shell::read_one_of(args, "kind", command, kKindNames);
    if (!name) return std::unexpected(name.error());
    const auto at = std::ranges::find(kKindNames, *name) - kKindNames.begin();
    return static_cast<chat::ChatHitKind>(at);
}

nlohmann::ordered_json chat_attachment_json(const chat::AttachedFile& file) {
    nlohmann::ordered_json summary;
    summary["name"] = file.name;
    summary["pages"] = file.pages;
    // count_chars is used because size() would count UTF-8 bytes.
    summary["chars"] = utf8::count_chars(file.text);
    summary["truncated"] = file.truncated;
    // Only text read from an image goes back to the page; for other files the field is null. An
    // image without text still gives an empty string, so the two cases stay distinct.
    summary["image_text"] = file.from_image ? nlohmann::ordered_json(file.text) : nlohmann::ordered_json(nullptr);
    return summary;
}


core::CommandResult chat_send_command(const chat::ChatApp& app, const core::CommandCall& call) {
    auto text = shell::read_string(call.args, "text", "chat_send");
    if (!text) return std::unexpected(text.error());
    auto id = chat::chat_send(app, *text);
    if (!id) return std::unexpected(id.error());
    return *id;
}

core::CommandResult chat_cancel_command(const chat::ChatApp& app, const core::CommandCall&) {
    chat::chat_cancel(app);
    return nullptr;
}

core::CommandResult chat_close_command(const chat::ChatApp& app, const core::CommandCall&) {
    return null_or_text(chat::close_chat_bar(app));
}

core::CommandResult chat_resize_command(const chat::ChatApp& app, const core::CommandCall& call) {
    auto height = shell::read_f64(call.args, "height", "chat_resize");
    if (!height) return std::unexpected(height.error());
    return null_or_text(chat::chat_resize(*app.pet, *height));
}

core::CommandResult chat_open_command(const chat::ChatApp& app, const core::CommandCall&) {
    return null_or_text(chat::open_chat_window(app));
}

core::CommandResult chat_attach_command(const chat::ChatApp& app, const core::CommandCall& call) {
    auto path = shell::read_string(call.args, "path", "chat_attach");
    if (!path) return std::unexpected(path.error());
    auto attached = chat::chat_attach(app, *path);
    if (!attached) return std::unexpected(attached.error());
    return chat_attachment_json(*attached);
}

core::CommandResult chat_detach_command(const chat::ChatApp&, const core::CommandCall&) {
    chat::chat_detach();
    return nullptr;
}

namespace {

using CardAction = std::expected<void, std::string> (*)(const chat::ChatApp&, chat::ChatHitKind, std::int64_t);

// The card commands read `kind`, then `id`, and answer null or a sentence.
ChatBody card_command(CardAction action) {
    // Takes the command name from the call, as this closure serves three commands and argument
    // errors must name the right one. The kind is read first, so a call with both arguments wrong
    // reports the kind.
    return [action](const chat::ChatApp& app, const core::CommandCall& call) -> core::CommandResult {
        auto kind = read_hit_kind(call.args, call.command);
        if (!kind) return std::unexpected(kind.error());
        auto id = shell::read_i64(call.args, "id", call.command);
        if (!id) return std::unexpected(id.error());
        return null_or_text(action(app, *kind, *id));
    };
}

}  // namespace

void register_chat_commands() {
    core::register_command_body("chat_open_hit", with_chat_app(card_command(chat::chat_open_hit)));
    core::register_command_body("chat_reveal_hit", with_chat_app(card_command(chat::chat_reveal_hit)));
    core::register_command_body("chat_undo_hit", with_chat_app(card_command(chat::chat_undo_hit)));
    core::register_command_body("chat_attach", with_chat_app(commands::chat_attach_command));
    core::register_command_body("chat_detach", with_chat_app(commands::chat_detach_command));
    core::register_command_body("chat_send", with_chat_app(commands::chat_send_command));
    core::register_command_body("chat_cancel", with_chat_app(commands::chat_cancel_command));
    core::register_command_body("chat_close", with_chat_app(commands::chat_close_command));
    core::register_command_body("chat_resize", with_chat_app(commands::chat_resize_command));
    core::register_command_body("chat_open", with_chat_app(commands::chat_open_command));
}

}  // namespace brivo::commands
